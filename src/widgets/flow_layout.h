#pragma once

#include <QLayout>
#include <QList>

namespace kelvor {

// Lays its items out left to right and wraps to a new row when the width runs out (chip rows,
// feature badges, quick-command pills). Reports heightForWidth, so a parent layout gives it
// the extra rows it needs when narrow.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;

    int horizontalSpacing() const { return m_horizontalSpacing; }
    int verticalSpacing() const { return m_verticalSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rectangle) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items (or only measures, when testOnly) and returns the height used.
    int arrange(const QRect& rectangle, bool testOnly) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

}  // namespace kelvor
