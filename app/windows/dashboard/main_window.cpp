#include "app/windows/dashboard/main_window.h"

#include "app/windows/dashboard/dashboard.h"
#include "app/windows/dashboard/dashboard_texts.h"

namespace nimbral {

MainWindow::MainWindow(DashboardModel& model, QWidget* parent)
    : QMainWindow(parent), dashboard_(new Dashboard(model, this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(dashboard_texts::appName());
    // The least size is the content's (see Dashboard): the window adds its menu bar above it.
    setCentralWidget(dashboard_);
    resize(kSize);
}

} // namespace nimbral
