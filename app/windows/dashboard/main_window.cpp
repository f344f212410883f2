#include "app/windows/dashboard/main_window.h"

#include "app/windows/dashboard/dashboard.h"
#include "app/windows/dashboard/dashboard_texts.h"

namespace nimbral {

MainWindow::MainWindow(DashboardModel& model, QWidget* parent)
    : QMainWindow(parent), dashboard_(new Dashboard(model, this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(dashboard_texts::appName());
    setCentralWidget(dashboard_);
    // The least size is the content's: the window adds the menu bar above it itself.
    dashboard_->setMinimumSize(kMinimumSize);
    resize(kSize);
}

} // namespace nimbral
