#pragma once

#include "core/model/control_reply.h"
#include "tests/support/fake_app/fake_app.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <functional>

namespace nimbral::test {

// A FakeApp responder that answers each action with its own reply; an action without one
// gets an empty reply.
inline FakeApp::Responder answersByAction(QMap<QString, std::function<ControlReply()>> replies) {
    return [replies = std::move(replies)](const QByteArray& line) -> std::optional<QByteArray> {
        const QString action =
            QJsonDocument::fromJson(line).object().value(QStringLiteral("action")).toString();
        const auto it = replies.constFind(action);
        return FakeApp::replyLine(it == replies.constEnd() ? ControlReply{} : it.value()());
    };
}

// The request lines' decoded objects.
inline QList<QJsonObject> requestObjects(const FakeApp& app) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : app.requests()) {
        objects.append(QJsonDocument::fromJson(line).object());
    }
    return objects;
}

} // namespace nimbral::test
