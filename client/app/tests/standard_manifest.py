"""The standard content set's manifest for the test scripts that pack a changed copy of it."""
import json
import os


def absolute(node, root):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "path" and isinstance(value, str) and not os.path.isabs(value):
                node[key] = os.path.join(root, value)
            else:
                absolute(value, root)
    elif isinstance(node, list):
        for value in node:
            absolute(value, root)


def load(standard):
    """The manifest of STANDARD_DIR with every relative path made absolute."""
    with open(os.path.join(standard, "manifest.json")) as f:
        manifest = json.load(f)
    absolute(manifest, standard)
    return manifest
