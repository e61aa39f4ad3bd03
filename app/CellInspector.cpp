#include "app/CellInspector.h"

#include "grid/CellGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvelin {

namespace {

QString valueText(std::int16_t value) {
    return value == CellGrid::NoDataValue ? QStringLiteral("no data") : QString::number(value);
}

} // namespace

CellInspector::CellInspector(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("Cell inspector"));
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    table_ = new QTableWidget(FirstLayerRow + LayerRows, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAccessibleName(QStringLiteral("Cell values"));
    table_->horizontalHeader()->setStretchLastSection(true);
    const auto name = [this](int row, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        table_->setItem(row, 0, item);
        table_->setItem(row, 1, new QTableWidgetItem);
    };
    name(0, QStringLiteral("x"));
    name(1, QStringLiteral("y"));
    for (int layer = 1; layer <= LayerRows; ++layer) {
        name(FirstLayerRow + layer - 1, QStringLiteral("Layer %1").arg(layer));
    }
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(table_);
    const int tableHeight = table_->horizontalHeader()->height() +
                            table_->rowHeight(0) * table_->rowCount() + 2 * table_->frameWidth();
    table_->setMinimumHeight(tableHeight);
    resize(260, tableHeight + 70);
    showMessage(QStringLiteral("Move the pointer over the view."));
}

void CellInspector::showCell(const QString& where, int x, int y, const std::int16_t* layers) {
    status_->setText(where);
    table_->item(0, 1)->setText(QString::number(x));
    table_->item(1, 1)->setText(QString::number(y));
    for (int i = 0; i < LayerRows; ++i) {
        table_->item(FirstLayerRow + i, 1)->setText(valueText(layers[i]));
    }
}

void CellInspector::showMessage(const QString& message) {
    status_->setText(message);
    for (int row = 0; row < table_->rowCount(); ++row) {
        table_->item(row, 1)->setText(QString());
    }
}

QString CellInspector::status() const {
    return status_->text();
}

QString CellInspector::value(const QString& name) const {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->item(row, 0)->text() == name) {
            return table_->item(row, 1)->text();
        }
    }
    return QString();
}

} // namespace morvelin
