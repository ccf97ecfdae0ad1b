# Reads an STL and an OBJ export with meshio and prints, as JSON, the
# triangle counts and, per OBJ object (split by their vertex ranges), whether
# every directed edge is matched by its reverse (closed and consistently
# wound), the signed volume (positive when the faces point outward) and the box.
#   python3 mesh_readback.py model.stl model.obj
import json, sys, collections
import numpy as np, meshio
stl = meshio.read(sys.argv[1], file_format="stl")
obj = meshio.read(sys.argv[2], file_format="obj")
def tris(m):
    return np.concatenate([c.data for c in m.cells if c.type == "triangle"]) if m.cells else np.zeros((0, 3), int)
def welded(points):
    # Vertex ids by position, so faces of one body meet at shared ids.
    if len(points) == 0: return np.zeros(0, int)
    return np.unique(np.round(points, 4), axis=0, return_inverse=True)[1].reshape(-1)
def closed(ids, faces):
    if len(faces) == 0: return True
    f = ids[faces]
    e = np.concatenate([f[:, [0, 1]], f[:, [1, 2]], f[:, [2, 0]]]).astype(np.int64)
    n = int(ids.max()) + 1
    return bool(np.array_equal(np.sort(e[:, 0] * n + e[:, 1]), np.sort(e[:, 1] * n + e[:, 0])))
def volume(points, faces):
    p = points[faces]
    return float(np.einsum("ij,ij->i", p[:, 0], np.cross(p[:, 1], p[:, 2])).sum() / 6) if len(faces) else 0.0
starts = []
count = 0
for line in open(sys.argv[2]):
    if line.startswith("o "): starts.append(count)
    elif line.startswith("v "): count += 1
starts.append(count)
of = tris(obj)
oid = welded(obj.points)
objects = []
for lo, hi in zip(starts, starts[1:]):
    faces = of[(of[:, 0] >= lo) & (of[:, 0] < hi)] if len(of) else of
    pts = obj.points[lo:hi]
    objects.append({"triangles": int(len(faces)), "closed": closed(oid, faces), "volume": volume(obj.points, faces),
                    "min": pts.min(axis=0).tolist() if hi > lo else None, "max": pts.max(axis=0).tolist() if hi > lo else None})
sf = tris(stl)
print(json.dumps({"stl_triangles": int(len(sf)), "stl_closed": closed(welded(stl.points), sf), "stl_volume": volume(stl.points, sf),
                  "obj_triangles": int(len(of)), "objects": objects}))
