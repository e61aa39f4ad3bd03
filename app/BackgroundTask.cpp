#include "app/BackgroundTask.h"

#include <QProgressDialog>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace morvelin {

namespace {
constexpr int Steps = 1000;
}

BackgroundTask::BackgroundTask(QWidget* parent, const QString& title, const QString& label,
                               Work work)
    : QObject(parent), work_(std::move(work)) {
    dialog_ = new QProgressDialog(label, QStringLiteral("Cancel"), 0, Steps, parent);
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // The Cancel button, closing the dialog and Escape all end the work.
    connect(dialog_, &QProgressDialog::canceled, this, [this] { cancelled_ = true; });
    connect(dialog_, &QDialog::rejected, this, [this] { cancelled_ = true; });
}

BackgroundTask::~BackgroundTask() {
    if (thread_ != nullptr) {
        cancelled_ = true;
        thread_->wait();
        delete thread_;
    }
    delete dialog_;
}

void BackgroundTask::start() {
    running_ = true;
    dialog_->setValue(0);
    dialog_->show();
    thread_ = QThread::create([this] {
        const Progress progress = [this](double fraction) {
            const int permille =
                static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * Steps));
            // Only a change of a whole step crosses to the user-interface thread.
            if (shown_.exchange(permille) != permille) {
                QMetaObject::invokeMethod(
                    this, [this, permille] { showProgress(permille); }, Qt::QueuedConnection);
            }
            return !cancelled_.load();
        };
        try {
            work_(progress);
        } catch (const std::exception& error) {
            error_ = QString::fromStdString(error.what());
        }
    });
    connect(thread_, &QThread::finished, this, &BackgroundTask::workEnded);
    thread_->start();
}

void BackgroundTask::showProgress(int permille) {
    if (running_ && !cancelled_) {
        dialog_->setValue(permille);
    }
}

void BackgroundTask::workEnded() {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    running_ = false;
    dialog_->hide();
    emit finished(cancelled_.load(), error_);
}

} // namespace morvelin
