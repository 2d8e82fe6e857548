#pragma once
// The reference side of the database benchmarks: a bare prepared SELECT * over
// a time-spot table, stepped to its end with every column read.
#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct PlainRow {
    std::string c0, stime, etime;
    int fileno, dbindex, c5, c6, c7, c8;
};

inline size_t StepAll(sqlite3_stmt* st, std::vector<PlainRow>& out) {
    out.clear();
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto text = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        PlainRow r;
        r.c0 = text(0);
        r.fileno = sqlite3_column_int(st, 1);
        r.dbindex = sqlite3_column_int(st, 2);
        r.stime = text(3);
        r.etime = text(4);
        r.c5 = sqlite3_column_int(st, 5);
        r.c6 = sqlite3_column_int(st, 6);
        r.c7 = sqlite3_column_int(st, 7);
        r.c8 = sqlite3_column_int(st, 8);
        out.push_back(std::move(r));
    }
    sqlite3_reset(st);
    return out.size();
}

}  // namespace bench
