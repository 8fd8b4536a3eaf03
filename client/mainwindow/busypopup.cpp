/*
 * Shows a message and a running animation; the form is freed in the destructor, while the movie is
 * a child of the widget.
 */
#include "busypopup.h"

#include "ui_busypopup.h"

#include <QMovie>

BusyPopup::BusyPopup(const QString& message, QWidget* anchor)
    : QWidget(anchor), ui(new Ui::BusyPopup), m_movie(new QMovie(QStringLiteral(":/images/loading2.gif"), {}, this))
{
    ui->setupUi(this);
    ui->labelMessage->setText(message);
    if (anchor)
        move(anchor->pos() + QPoint(width() / 2, height() / 2));
    ui->labelAnimation->setMovie(m_movie);
    m_movie->start();
    // Qt::SplashScreen makes the child a window of its own. setWindowFlags() hides the widget, so
    // the caller has to show it.
    setWindowFlags(windowFlags() | Qt::SplashScreen);
}

BusyPopup::~BusyPopup()
{
    delete ui;
}
