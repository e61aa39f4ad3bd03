#pragma once

#include <QString>
#include <functional>

namespace morvelin {

// The application's default error box. The sink is replaceable so that tests can read the
// caption and message instead of facing a modal window.
using ErrorSink = std::function<void(const QString& caption, const QString& message)>;

void showError(const QString& message);
ErrorSink setErrorSink(ErrorSink sink);

} // namespace morvelin
