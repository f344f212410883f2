/*
 * Reads and writes the app's XDG autostart entry. entryText builds a minimal desktop entry whose
 * Exec line is escaped twice, first with the quoted-argument escapes and then with the
 * string-value rule that doubles backslashes; setRegistered saves it atomically or removes the
 * file. Reading undoes this in reverse: readKeys takes Exec, Hidden and X-GNOME-Autostart-enabled
 * from the first [Desktop Entry] group, execProgram undoes both escape levels to get the first
 * argument, and enabled compares that argument with the program path and checks the two switches.
 * Nothing is kept between calls; the only state is the program path.
 */
#include "app/coordinator/autostart/autostart_entry.h"

#include "app/coordinator/coordinator_log.h"
#include "core/files/store_file.h"
#include "core/identity/app_id.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <exception>
#include <utility>

namespace nimbral {

namespace {

// The entry's file name is the app id with the .desktop suffix.
const QString kEntryName = QLatin1String(kAppId) + QLatin1String(".desktop");

// An autostart entry is a few lines; anything much larger is not ours and is not read.
constexpr std::int64_t kMaxEntryBytes = 64 * 1024;

// C0 control characters and DEL, none of which can stand inside a one-line value.
bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Inside a double-quoted Exec argument these four must carry a backslash.
bool needsArgumentEscape(QChar c) {
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// Characters that the desktop-entry rules reserve: an argument holding one must be quoted.
bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%");
    return reserved.contains(c);
}

// Undoes the escapes of a desktop-entry string value (\s \n \t \r \\). Any other escape,
// or a backslash at the end, makes the value malformed.
std::optional<QString> unescapeString(const QString& value) {
    // Example: "a\sb" becomes "a b", while a value ending in a lone backslash, or holding "\q",
    // gives nothing.
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value.at(i).unicode()) {
        case 's':
            out.append(u' ');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case '\\':
            out.append(u'\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Only true, false, 1 and 0 are understood; anything else gives nothing.
std::optional<bool> readBoolean(const QString& value) {
    if (value == u"true" || value == u"1") {
        return true;
    }
    if (value == u"false" || value == u"0") {
        return false;
    }
    return std::nullopt;
}

struct EntryKeys {
    std::optional<QString> exec;
    std::optional<QString> hidden;
    std::optional<QString> autostartEnabled;
};

// The keys that decide whether the entry runs, from its "Desktop Entry" group. Localised
// variants ("Name[de]") and other groups do not matter here.
std::optional<EntryKeys> readKeys(const QByteArray& bytes) {
    // Invalid UTF-8 is replaced rather than refused, so a damaged entry is still scanned.
    const QString text = QString::fromUtf8(bytes);
    EntryKeys keys;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            // Only the first [Desktop Entry] group counts; a second one, like any other group, is
            // skipped, and so are keys that come before any group.
            inMainGroup = line == u"[Desktop Entry]" && !sawMainGroup;
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines without '=' or with an empty key are skipped, and a repeated key keeps its last
        // value.
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Exec") {
            keys.exec = value;
        } else if (key == u"Hidden") {
            keys.hidden = value;
        } else if (key == u"X-GNOME-Autostart-enabled") {
            keys.autostartEnabled = value;
        }
    }
    // A file with no [Desktop Entry] group is malformed, not an entry without keys.
    if (!sawMainGroup) {
        return std::nullopt;
    }
    return keys;
}

} // namespace

AutostartEntry::AutostartEntry() : program_(QCoreApplication::applicationFilePath()) {}

AutostartEntry::AutostartEntry(QString program) : program_(std::move(program)) {}

QString AutostartEntry::folder() {
    // cleanPath removes the doubled slash, so a base of "/home/u/.config/" gives
    // "/home/u/.config/autostart".
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString AutostartEntry::filePath() const {
    return folder() + u'/' + kEntryName;
}

std::optional<QByteArray> AutostartEntry::entryText(const QString& program) {
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) {
        return std::nullopt;
    }
    // Example: /opt/a$b first becomes "/opt/a\$b", and the backslash is then doubled, so the file
    // holds Exec="/opt/a\\$b".
    QString argument = QStringLiteral("\"");
    for (const QChar c : program) {
        // A control character would break the line; GLib sessions refuse "%" that is not a
        // field code even inside quotes, so such an entry would never start.
        if (isControl(c) || c == u'%') {
            return std::nullopt;
        }
        if (needsArgumentEscape(c)) {
            argument.append(u'\\');
        }
        argument.append(c);
    }
    argument.append(u'"');
    // The Exec value is itself a string value, whose own escape rule doubles backslashes.
    argument.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));

    // The path is always quoted, even without reserved characters, so entries written here are
    // read back through execProgram's quoted branch.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Nimbral\n"
                                  "Exec=");
    text += argument;
    text += u'\n';
    return text.toUtf8();
}

std::optional<QString> AutostartEntry::execProgram(const QString& value) {
    // The string-value escapes are undone first and the argument quoting second, the reverse of
    // entryText.
    const std::optional<QString> command = unescapeString(value);
    if (!command) {
        return std::nullopt;
    }
    qsizetype i = 0;
    // Leading spaces and tabs are skipped; a blank command names no program.
    while (i < command->size() && (command->at(i) == u' ' || command->at(i) == u'\t')) {
        ++i;
    }
    if (i == command->size()) {
        return std::nullopt;
    }
    QString program;
    if (command->at(i) == u'"') {
        for (++i;; ++i) {
            if (i == command->size()) {
                return std::nullopt; // no closing quote
            }
            QChar c = command->at(i);
            if (c == u'"') {
                ++i;
                break;
            }
            if (c == u'\\') {
                // Inside quotes a backslash may precede only the four characters entryText
                // escapes: "\$" gives "$", while "\a" makes the value malformed.
                if (++i == command->size() || !needsArgumentEscape(command->at(i))) {
                    return std::nullopt;
                }
                c = command->at(i);
            }
            program.append(c);
        }
        if (i < command->size() && command->at(i) != u' ' && command->at(i) != u'\t') {
            return std::nullopt; // text glued to the closing quote
        }
        return program;
    }
    // An unquoted first argument ends at the first space or tab and may hold no reserved
    // character, so "/usr/bin/nimbral --x" yields /usr/bin/nimbral.
    for (; i < command->size() && command->at(i) != u' ' && command->at(i) != u'\t'; ++i) {
        if (isReserved(command->at(i))) {
            return std::nullopt;
        }
        program.append(command->at(i));
    }
    return program;
}

bool AutostartEntry::enabled() const {
    std::optional<QByteArray> bytes;
    try {
        // The read is capped at 64 KiB; an absent result and a thrown error both count as not
        // enabled.
        bytes = StoreFile(filePath()).read(kMaxEntryBytes);
    } catch (const std::exception& error) {
        qCInfo(lcSettings) << "Autostart entry unreadable:" << error.what();
        return false;
    }
    if (!bytes) {
        return false;
    }
    const std::optional<EntryKeys> keys = readKeys(*bytes);
    if (!keys || !keys->exec) {
        return false;
    }
    const std::optional<QString> named = execProgram(*keys->exec);
    // The path must match exactly, so a copy elsewhere, or the same file reached through another
    // spelling of its path, does not count.
    if (!named || *named != program_) {
        return false;
    }
    // readBoolean's empty result compares unequal to both true and false, so an unreadable Hidden
    // or X-GNOME-Autostart-enabled value leaves the entry on.
    if (keys->hidden && readBoolean(*keys->hidden) == true) {
        return false;
    }
    if (keys->autostartEnabled && readBoolean(*keys->autostartEnabled) == false) {
        return false;
    }
    return true;
}

void AutostartEntry::setRegistered(bool on) const {
    if (!on) {
        try {
            // Errors from the store are rethrown as AutostartError, so callers catch a single
            // type.
            StoreFile(filePath()).remove();
        } catch (const std::exception& error) {
            throw AutostartError(error.what());
        }
        return;
    }
    const std::optional<QByteArray> text = entryText(program_);
    if (!text) {
        throw AutostartError("program path cannot be written into an autostart entry");
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder())) {
        throw AutostartError("autostart folder cannot be created");
    }
    QSaveFile file(filePath());
    // QSaveFile replaces the old file only on commit, so a short write or a failed commit leaves
    // it as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit()) {
        throw AutostartError(file.errorString().toStdString());
    }
}

} // namespace nimbral
