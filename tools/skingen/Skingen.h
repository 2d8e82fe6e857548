#pragma once
// Shared by the skin generator's parts.
#include <QImage>
#include <QString>
#include <vector>

namespace skingen {

struct Entry {
    QString alias;  // "png/167", "bmp/133"
    QString file;   // relative to the res folder
};

bool Save(const QImage& img, const QString& path);

// Paints the main window's and the dialogs' bitmaps into res/skins and
// appends their entries; false when one could not be written.
bool PaintBitmaps(const QString& res, std::vector<Entry>& entries);

// A sheet of every bitmap, enlarged, for looking the skins over.
QImage BitmapSheet();

}  // namespace skingen
