"""Reads a DXF file the strict way and describes what it holds, as JSON.

An independent reader for the tests: ezdxf refuses files whose structure
breaks the DXF rules, and its audit lists what it had to mend or could not.
Prints one JSON object on standard output; a file that cannot be read gives
{"readError": "..."}.
"""

import json
import sys

import ezdxf
from ezdxf import bbox


def describe(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception as error:  # every refusal counts, whatever its kind
        return {"readError": "%s: %s" % (type(error).__name__, error)}

    auditor = doc.audit()
    entities = []
    for entity in doc.modelspace():
        record = {
            "type": entity.dxftype(),
            "layer": entity.dxf.layer,
            "colour": entity.dxf.get("color", 256),
        }
        if entity.dxftype() == "LWPOLYLINE":
            record["count"] = len(entity)
            record["closed"] = bool(entity.closed)
            record["points"] = [[x, y] for x, y in entity.get_points("xy")]
        entities.append(record)

    extents = bbox.extents(doc.modelspace())
    return {
        "version": doc.loaded_dxfversion,
        "auditErrors": [str(error.message) for error in auditor.errors],
        "layers": [{"name": layer.dxf.name, "colour": layer.dxf.color} for layer in doc.layers],
        "entities": entities,
        "extents": (
            [extents.extmin.x, extents.extmin.y, extents.extmin.z,
             extents.extmax.x, extents.extmax.y, extents.extmax.z]
            if extents.has_data else None
        ),
    }


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: strict_dxf_reader.py FILE")
    json.dump(describe(sys.argv[1]), sys.stdout)
    sys.stdout.write("\n")
