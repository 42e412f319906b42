#!/usr/bin/env python3
"""The cross-node index check holds the layer's tables to their listed shape:
a table whose node_id moves within its columns fails it, as a wrong column
count does."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "dbgen"))

import dbgen  # noqa: E402


def cross_node_check(edit=None):
    """Runs the index check of the cross-node layer on the admin catalogue,
    after `edit` has changed the declared tables (by name)."""
    layer = next(l for l in dbgen.load_layers() if l.get("index"))
    tables = dbgen.load_database(layer["database"])
    if edit:
        edit({t.name: t for t in tables})
    marked = [t for t in tables if t.cross_node]
    views = [dbgen.LayerView(layer, t, marked) for t in marked]
    dbgen.check_index(layer, tables, views)


def move_node_column(table, to):
    def edit(by_name):
        cols = by_name[table].columns
        node = next(c for c in cols if c.node)
        cols.remove(node)
        cols.insert(len(cols) if to is None else to, node)
    return edit


class IndexCheckTest(unittest.TestCase):
    def test_catalogue_passes(self):
        cross_node_check()

    def test_moved_node_column_fails(self):
        cases = [
            # The place the layer once gave it (last), and one step off.
            ("assets", None, "table assets: node_id place 8, the index says 5"),
            ("tenant_settings", None, "table tenant_settings: node_id place 56, the index says 9"),
            ("labels", 7, "table labels: node_id place 7, the index says 6"),
            ("slack_installations", 0, "table slack_installations: node_id place 0, the index says 1"),
        ]
        for table, to, message in cases:
            with self.subTest(table=table):
                with self.assertRaises(ValueError) as caught:
                    cross_node_check(move_node_column(table, to))
                self.assertIn(message, str(caught.exception))
                # Only the place differs: nothing else is reported.
                self.assertEqual(str(caught.exception).count("\n"), 0)


if __name__ == "__main__":
    unittest.main()
