#pragma once
// The folder path bar of the main window: white text on a dark bar.
#include <QString>
#include <QWidget>

class CPathBackground : public QWidget {
    Q_OBJECT
public:
    enum : unsigned { IDB_EDGE = 157, IDB_BAR = 156 };

    explicit CPathBackground(QWidget* parent = nullptr);
    ~CPathBackground() override;

    // Stores the text and repaints.
    virtual void SetPathText(const QString& text);
    const QString& PathText() const { return m_strPath; }

    // Draws the bar and the text into the painter over the control's rectangle.
    void DrawItem(QPainter& p, const QRect& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strPath;
};
