#!/usr/bin/env python3
"""Prints an .xlsx workbook as JSON, read with openpyxl as another program
would read it: per sheet its name, frozen pane, print set-up, column widths
and every cell with its type, value, number format and boldness."""
import datetime
import json
import sys

import openpyxl


def cell_json(cell):
    value = cell.value
    if value is None:
        return None
    out = {"format": cell.number_format, "bold": bool(cell.font and cell.font.b),
           "dataType": cell.data_type}
    if isinstance(value, datetime.datetime):
        out.update(type="date", value=value.isoformat())
    elif isinstance(value, datetime.timedelta):
        out.update(type="duration", value=value.total_seconds() / 60)
    elif isinstance(value, bool):
        out.update(type="bool", value=value)
    elif isinstance(value, (int, float)):
        out.update(type="number", value=value)
    else:
        out.update(type="text", value=str(value))
    if cell.font and cell.font.color is not None and cell.font.color.rgb is not None:
        out["color"] = str(cell.font.color.rgb)
    return out


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheets = []
    for ws in book.worksheets:
        setup = ws.page_setup
        fit = ws.sheet_properties.pageSetUpPr
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "orientation": setup.orientation,
            "paper": int(setup.paperSize) if setup.paperSize is not None else None,
            "fitToPage": bool(fit is not None and fit.fitToPage),
            "fitToWidth": int(setup.fitToWidth) if setup.fitToWidth is not None else 1,
            "fitToHeight": int(setup.fitToHeight) if setup.fitToHeight is not None else 1,
            "titleRows": ws.print_title_rows,
            "widths": {letter: dim.width for letter, dim in ws.column_dimensions.items()},
            "rows": [[cell_json(c) for c in row] for row in ws.iter_rows()],
        })
    print(json.dumps({"sheets": sheets}, ensure_ascii=True))


main()
