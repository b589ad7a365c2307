"""Writes the SQLite database of the data pages (bench/pages.sh and
bench/host_cost.sh): 100 items. Prices are multiples of 1/4 so that sums are
exact in binary and PHP and halv round the same digits.
    python3 bench/pages/shop_db.py <file>"""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL NOT NULL, qty INTEGER NOT NULL)")
db.executemany("INSERT INTO items VALUES (?, ?, ?, ?)",
               [(i, "Item <%d> & \"part\" %s" % (i, "x" * (i % 7)), (i * 37 % 400) * 2.25 + 0.75, i % 13 + 1)
                for i in range(1, 101)])
db.commit()
db.close()
