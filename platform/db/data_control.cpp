/*
 * Keeps a form's connection and recordset open and turns their changes into model updates. Refresh
 * keeps the open connection while its string is unchanged and requeries the open recordset while
 * its source is unchanged, reopening otherwise. The recordset's change callback becomes
 * recordsChanged. RecordsetModel answers that with a full reset when the fields or source differ,
 * and otherwise with row inserts or removals plus a repaint of the shown rows. The model stores
 * only counts, field names and the window offset, and reads each cell from the recordset when
 * asked.
 */
#include "platform/db/data_control.h"

#include <algorithm>

namespace adodb {

DataControl::DataControl(QObject* parent) : QObject(parent) {
    recordset_.set_on_change([this] { emit recordsChanged(); });
}

DataControl::~DataControl() {
    // The callback captures this; clearing it first keeps the closes below from reaching a control
    // that is being destroyed.
    recordset_.set_on_change(nullptr);
    recordset_.Close();
    connection_.Close();
}

void DataControl::setConnectionString(const QString& conn_str) {
    connection_string_ = conn_str;
}
void DataControl::setRecordSource(const QString& source) {
    record_source_ = source;
}

bool DataControl::Refresh() {
    error_.clear();
    // open_conn_str_ holds the string the connection was really opened with. It is cleared before
    // Open, so after a failed open the next Refresh tries again even with an unchanged string.
    if (!connection_.IsOpen() || open_conn_str_ != connection_string_) {
        recordset_.Close();
        connection_.Close();
        open_conn_str_.clear();
        if (!connection_.Open(connection_string_)) {
            error_ = DbError(connection_.error(), connection_.fault());
            return false;
        }
        open_conn_str_ = connection_string_;
    }
    if (recordset_.IsOpen() && recordset_.Source() == record_source_) {
        if (recordset_.Requery()) return true;
        error_ = DbError(recordset_.error(), recordset_.fault());
        return false;
    }
    if (!recordset_.Open(record_source_, connection_, CursorType, LockType)) {
        error_ = DbError(recordset_.error(), recordset_.fault());
        // A failed open leaves the recordset closed; the signal lets a bound model reset to no
        // columns and no rows.
        emit recordsChanged();
        return false;
    }
    return true;
}

RecordsetModel::RecordsetModel(DataControl* control, QObject* parent)
    : QAbstractTableModel(parent), control_(control) {
    if (control_) {
        connect(control_, &DataControl::recordsChanged, this, &RecordsetModel::records_changed);
        const auto* rs = control_->Recordset();
        if (rs->IsOpen()) {
            columns_ = rs->FieldNames();
            rows_ = records_ = rs->RecordCount();
            source_ = rs->Source();
        }
    }
}

// Offsets run from 0 to records_ - limit_, so the window stays full. With 250 records and limit
// 100, a request of 200 becomes 150, which shows records 150 to 249.
int RecordsetModel::clamped_offset(int offset) const {
    if (!isWindowed()) return 0;
    return std::clamp(offset, 0, records_ - limit_);
}

void RecordsetModel::setWindowLimit(int limit) {
    // A negative limit counts as 0, which is no limit. The row count may grow or shrink, so the
    // model is reset.
    limit = std::max(0, limit);
    if (limit == limit_) return;
    beginResetModel();
    limit_ = limit;
    offset_ = clamped_offset(offset_);
    rows_ = isWindowed() ? limit_ : records_;
    endResetModel();
    emit windowChanged();
}

void RecordsetModel::setWindowOffset(int offset) {
    offset = clamped_offset(offset);
    if (offset == offset_) return;
    offset_ = offset;
    // Same number of rows, other records in them.
    if (rows_ > 0) {
        // With no columns there is no valid index to name, so only the header repaints.
        if (!columns_.isEmpty())
            emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }
    emit windowChanged();
}

void RecordsetModel::records_changed() {
    const auto* rs = control_ ? control_->Recordset() : nullptr;
    const bool open = rs && rs->IsOpen();
    const QStringList columns = open ? rs->FieldNames() : QStringList();
    const int records = open ? rs->RecordCount() : 0;
    const QString source = open ? rs->Source() : QString();
    // Other fields or another source mean other data, so the model resets and goes back to the
    // first record.
    if (columns != columns_ || source != source_) {
        beginResetModel();
        columns_ = columns;
        records_ = records;
        offset_ = 0;
        rows_ = isWindowed() ? limit_ : records_;
        source_ = source;
        endResetModel();
        emit windowChanged();
        return;
    }
    // Same fields: grow or shrink at the end and let the view repaint what it shows; the view
    // then asks only for the rows on screen. A full window keeps its rows.
    const int old_offset = offset_;
    records_ = records;
    // Fewer records can pull the window back. At offset 150 with limit 100, a drop from 250 to 200
    // records moves it to 100.
    offset_ = clamped_offset(offset_);
    const int rows = isWindowed() ? limit_ : records_;
    if (rows > rows_) {
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    if (rows_ > 0 && !columns_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    if (rows_ > 0 && offset_ != old_offset) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    emit windowChanged();
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!control_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    const auto* rs = control_->Recordset();
    // Row r of the model is record offset_ + r.
    const QVariant v = rs->ValueAt(offset_ + index.row(), index.column());
    if (v.isNull()) return QVariant();
    // Only DisplayRole gets the words; EditRole keeps the raw value.
    if (rs->IsYesNo(index.column()) && role == Qt::DisplayRole)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v;
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? QVariant(columns_[section]) : QVariant();
    // Rows are numbered by record, starting at 1, so at offset 150 section 0 reads 151.
    return offset_ + section + 1;
}

} // namespace adodb
