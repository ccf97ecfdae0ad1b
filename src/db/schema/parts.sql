-- The parts table of the library database. The program runs this statement
-- on every connection it opens, and the build runs it to make the sample
-- library, so both always hold the same table.
CREATE TABLE IF NOT EXISTS parts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  part_number TEXT NOT NULL UNIQUE,
  vendor_code TEXT,
  description TEXT,
  power REAL,
  rja REAL,
  rjb REAL,
  rjc REAL,
  tj_limit REAL,
  tc_limit REAL,
  package_type TEXT,
  footprint TEXT,
  height REAL,
  thermal_model_path TEXT,
  material_name TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
