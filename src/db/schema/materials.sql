-- The materials table of the library database, run on every connection the
-- program opens (the sample library leaves it to that first opening).
CREATE TABLE IF NOT EXISTS materials (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  thermal_conductivity REAL NOT NULL,
  thermal_conductivity_horizontal REAL,
  thermal_conductivity_vertical REAL,
  density REAL NOT NULL,
  specific_heat REAL NOT NULL,
  emissivity REAL NOT NULL,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
