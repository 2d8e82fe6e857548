#!/usr/bin/env python3
"""Writes the database fuzzer's seeds of indexes in and out of order, and
one whose rows take overflow pages beside a freelist.

Each seed holds both tables (the fuzz target reads its input as the .pdb
database and as the .sdb databases): 60 stretches in October 2013 and three time
spots for each of the first 20, on 512-byte pages so that every index
has several leaves. Run from anywhere: python3 fuzz/make_pdb_seeds.py
"""
import os
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds", "pdb_fuzz")


def db_time(day, seconds):
    # The year since 1900 and the month from 0, as cameras write it.
    return "0113-09-%02d %02d:%02d:%02d" % (day, seconds // 3600, seconds // 60 % 60, seconds % 60)


def long_text(row, n):
    # Differs from row to row and along its length: a chain read wrong shows.
    text = ""
    i = 0
    while len(text) < n:
        text += "%d," % (row * 7919 + i)
        i += 1
    return text[:n]


def card(path, indexes, said=None, long_rows=False, freelist=False):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size = 512")
    db.execute("CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex INTEGER, stime TEXT, etime TEXT, "
               "event, c6 INTEGER, c7 INTEGER, c8 INTEGER)")
    db.execute("CREATE TABLE sdb_0002_000 (fileno INTEGER, fileoffset INTEGER, dbindex INTEGER, spottime TEXT, "
               "c4 INTEGER, timeoffset INTEGER, event)")
    for i in range(60):
        day, start = 1 + i // 5, (i % 5) * 3600
        # Every tenth end time long enough to take overflow pages.
        etime = db_time(day, start + 600) + (long_rows and i % 10 == 9 and long_text(i, 1500) or "")
        db.execute("INSERT INTO pdb_0002_000 VALUES ('0002', 0, ?, ?, ?, ?, 0, 0, 0)",
                   (i, db_time(day, start), etime, i % 8))
        if i < 20:
            for k in range(3):
                db.execute("INSERT INTO sdb_0002_000 VALUES (0, ?, ?, ?, 0, 0, 8)",
                           (100000 * i + 1000 * k, i, db_time(day, start + 10 * k)))
    for sql in indexes:
        db.execute(sql)
    if freelist:
        # Pages left free by a table the camera dropped.
        db.execute("CREATE TABLE scratch (x)")
        db.executemany("INSERT INTO scratch VALUES (zeroblob(400))", [()] * 8)
        db.commit()
        db.execute("DROP TABLE scratch")
    db.commit()
    # The schema text then says another definition than the index was built with.
    for name, sql in (said or {}).items():
        db.execute("PRAGMA writable_schema = ON")
        db.execute("UPDATE sqlite_master SET sql = ? WHERE name = ?", (sql, name))
        db.commit()
    db.close()


def main():
    os.makedirs(SEEDS, exist_ok=True)
    stime = "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)"
    key = "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex)"
    card(os.path.join(SEEDS, "indexes-of-both-tables.pdb"),
         [stime, "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)", key,
          "CREATE INDEX sdb_time ON sdb_0002_000 (spottime)"])
    card(os.path.join(SEEDS, "stime-index-built-descending-said-ascending.pdb"),
         ["CREATE INDEX pdb_stime ON pdb_0002_000 (stime DESC)", key], {"pdb_stime": stime})
    card(os.path.join(SEEDS, "spot-index-built-descending-said-ascending.pdb"),
         [stime, "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex DESC)"], {"sdb_key": key})
    card(os.path.join(SEEDS, "spot-index-said-unique.pdb"),
         [stime, key], {"sdb_key": "CREATE UNIQUE INDEX sdb_key ON sdb_0002_000 (dbindex)"})
    card(os.path.join(SEEDS, "overflow-chains-and-freelist.pdb"), [stime, key], long_rows=True, freelist=True)
    card(os.path.join(SEEDS, "expression-and-partial-indexes.pdb"),
         ["CREATE INDEX pdb_stime ON pdb_0002_000 (stime, substr(etime, 12))",
          "CREATE INDEX pdb_event ON pdb_0002_000 (stime) WHERE event = 3",
          "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex) WHERE dbindex IS NOT NULL",
          "CREATE INDEX sdb_time ON sdb_0002_000 (dbindex, abs(fileoffset))"])


if __name__ == "__main__":
    main()
