"""The drawing code of generate.py, one module per kind of drawing."""
