/*
 * Clears and exports the selected purifier's air history. Clearing empties the history store and
 * the dashboard's samples together. Export turns the dashboard's samples into CSV bytes at once,
 * then opens a window-modal, non-native save dialog with a message label inserted above its grid.
 * The file is written later, when the dialog reports a path, and it holds the samples shown when
 * export began.
 */
#include "app/controller/controller.h"

#include "app/controller/controller_texts.h"
#include "app/coordinator/coordinator_log.h"
#include "core/history/air_history_csv.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <tuple>

namespace nimbral {

namespace {

// Where the export's chooser opens: the user's documents folder, else the home folder; never
// the folder the app was started in ("/" when the desktop started it).
QString exportFolder() {
    // An empty result means Qt knows no documents location, and a path that is not a folder is
    // refused too, so the chooser never opens on a missing folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

void Controller::clearHistory() {
    history_->clear();
    // An empty vector here keeps the dashboard from showing samples that the store no longer
    // holds.
    dashboard_.samples = std::vector<AirSample>{};
}

void Controller::exportHistory() {
    const std::vector<AirSample> samples = dashboard_.samples();
    // With no samples there is nothing to write, so no dialog opens.
    if (samples.empty()) {
        return;
    }
    // Encoded before the dialog opens, and the reply lambda captures these bytes by value, so
    // samples that arrive while the dialog is open do not change the file.
    const QByteArray bytes = AirHistoryCSV::encode(samples).toUtf8();

    auto* dialog = new QFileDialog(window_.get());
    dialog->setObjectName(QStringLiteral("exportDialog"));
    // The dialog deletes itself once closed, so nothing here keeps a pointer to it; open() below
    // returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(controller_texts::csvFilter());
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setDirectory(exportFolder());
    dialog->selectFile(controller_texts::exportFileName());
    dialog->setWindowTitle(controller_texts::exportTitle());
    // The message goes in a line of its own above the file chooser, which only Qt's own
    // dialog has room for.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(controller_texts::exportMessage(), dialog);
        message->setObjectName(QStringLiteral("exportMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        // Rows move down by one: the message goes first, across every column.
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        // Each pass reads and takes index 0, because takeAt shifts the remaining items down; the
        // position is read while the item is still in the grid.
        while (grid->count() > 0) {
            int row = 0;
            int column = 0;
            int rows = 0;
            int columns = 0;
            grid->getItemPosition(0, &row, &column, &rows, &columns);
            items.append({grid->takeAt(0), row, column, rows, columns});
        }
        // At least one column, so the label spans a valid range even if the grid reports none.
        const int width = std::max(grid->columnCount(), 1);
        grid->addWidget(message, 0, 0, 1, width);
        for (const auto& [item, row, column, rows, columns] : items) {
            // Example: an item taken from row 0, column 1 with a 1 by 2 span goes back at row 1,
            // column 1 with the same span.
            grid->addItem(item, row + 1, column, rows, columns);
        }
    }
    // The dialog can outlive the controller, so the reply lambda checks this guard before touching
    // it.
    QPointer<Controller> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, bytes](const QString& path) {
        if (!self || path.isEmpty()) {
            return;
        }
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
        // write or failed commit leaves any existing file as it was.
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!written) {
            qCWarning(lcFiles) << "Exporting the air history failed:" << file.errorString();
        }
        // Feedback is set either way, so the window reports whether the write succeeded.
        self->dashboard_.feedback =
            written ? controller_texts::historyExported() : controller_texts::exportFailed();
    });
    dialog->open();
}

} // namespace nimbral
