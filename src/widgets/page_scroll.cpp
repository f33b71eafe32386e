/*
 * Sets up a scroll area around a page so that neither the viewport nor the page fills in a
 * background behind the content.
 */
#include "widgets/page_scroll.h"

#include <QScrollArea>

namespace kelvor {

void setScrolledPage(QScrollArea* scroll, QWidget* page) {
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page);
    // setWidget turns the page's fill on.
    page->setAutoFillBackground(false);
}

}  // namespace kelvor
