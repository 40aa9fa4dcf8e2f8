#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

// The rows of the registers window. Register numbers are computed from the first register, and
// a cell is kept only for registers below 65536, the only ones a response can reach; the rows
// past them share one cell, which every conversion treats alike. So the rows past 65535 cost
// the model nothing, whatever their count.
class TRegistersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class TNotation : std::uint8_t { Empty, Decimal, Hex };

    // How the whole table shows its values. Notation is the cells' own text, decimal or hex as
    // written; the others read each cell as the 16-bit register it came from. The 32-bit ones
    // pair rows from the table's first row on, high word first (ABCD) or low word first (CDAB).
    enum class TShowAs : std::uint8_t {
        Notation,
        Signed,
        Binary,
        Signed32ABCD,
        Signed32CDAB,
        Unsigned32ABCD,
        Unsigned32CDAB,
        Float32ABCD,
        Float32CDAB,
        Ascii
    };

    // The view keeps about 40 bytes per row and lays out every row on a rebuild or a toggle: at
    // 2^20 rows either takes some 30 ms and the rows 42 MB. Rows past 65535 never get a value,
    // so more would only cost.
    static constexpr std::int32_t MaxRows = 1 << 20;

    // Turns a cell's text into the number that the cell is then written with.
    using TConverter = std::int32_t (*)(const std::string& text);

    explicit TRegistersModel(QObject* parent = nullptr);

    // Rows first, first + 1, ... for count rows (none when count <= 0, at most MaxRows), all empty.
    void Rebuild(std::uint16_t first, std::int32_t count);
    std::int32_t RowCount() const;

    void SetValue(std::int32_t row, std::uint16_t value, TNotation notation);

    // Rewrites every cell, first row to last, as convert(its text) in the target notation. An
    // exception from convert stops the run there: the rows before keep their new text.
    void ConvertAll(TNotation target, TConverter convert);
    // Rewrites every cell that holds a value in the target notation; empty cells stay empty.
    void SetNotation(TNotation target);

    // The 32-bit formats read a pair of rows, from the table's first row on.
    static bool ReadsPairs(TShowAs format);
    // The number a format reads: from a register, or for a pair from its first and second
    // row's registers. Notation, Binary and ASCII read the register unsigned.
    static double NumberAs(TShowAs format, std::uint16_t first, std::uint16_t second = 0);

    void SetShowAs(TShowAs format);
    TShowAs ShowAs() const { return Format; }
    QString ShownText(std::int32_t row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TCell {
        std::int32_t Value = 0;
        TNotation Notation = TNotation::Empty;
        bool operator==(const TCell&) const = default;
    };

    static std::string CellText(const TCell& cell);
    QString PairText(std::int32_t row) const;
    template <class Change>
    void RelayOut(Change&& change);
    const TCell& Cell(std::int32_t row) const;
    static void ConvertCell(TCell& cell, TNotation target, TConverter convert);

    std::uint16_t First = 0;
    std::int32_t Rows = 0;
    std::vector<TCell> Cells;
    // The rows at register 65536 and above.
    TCell Tail;
    TShowAs Format = TShowAs::Notation;
};
