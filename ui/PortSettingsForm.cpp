/*
 * Builds the port settings dialog: a group box with five labelled lists, one to a row, and an OK
 * button below it. The constructor makes the rows through AddRow, then FormCreate selects the
 * starting entries by position, so the order of the entries matters. Nothing is connected to the
 * button here.
 */
#include "ui/PortSettingsForm.h"

#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/ListSelection.h"
#include "kit/PlainText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

TFormPortSettings::TFormPortSettings(const QStringList& portNames, QWidget* parent)
    : QDialog(parent)
{
    SetUpForm(this, QStringLiteral("FormPortSettings"), QStringLiteral("FormPortSettings"));
    setFixedSize(210, 231);

    GroupBox1 = new QGroupBox(QStringLiteral("COM Port Settings"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 193, 177);

    // A device path typed here and confirmed with Enter is the way to a port the list lacks.
    ComboBox1 = AddRow(0, QStringLiteral("ComboBox1"), QStringLiteral("Port"), portNames,
                       TTypedText::BecomesEntry);
    ShowWholeTextInTip(ComboBox1);
    ComboBox2 = AddRow(1, QStringLiteral("ComboBox2"), QStringLiteral("Baud rate"),
                       {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                        "38400", "56000", "57600", "115200", "128000", "256000"});
    ComboBox3 =
        AddRow(2, QStringLiteral("ComboBox3"), QStringLiteral("Data bits"), {"5", "6", "7", "8"});
    // The position is the stop bits code that PortConfiguration.cpp passes to the port: "1" gives
    // 0, "1.5" gives 1 and "2" gives 2, so reordering the entries changes the line settings.
    ComboBox4 =
        AddRow(3, QStringLiteral("ComboBox4"), QStringLiteral("Stop bits"), {"1", "1.5", "2"});
    // Parity goes by position too, from 0 for None to 4 for Space.
    ComboBox5 = AddRow(4, QStringLiteral("ComboBox5"), QStringLiteral("Parity"),
                       {"None", "odd", "Even", "Mark", "Space"});

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(64, 199, 75, 25);
    // Enter in a list chooses its typed text; it must not press OK as well.
    Button1->setAutoDefault(false);
    FitToTexts(this);

    FormCreate();
}

void TFormPortSettings::FormCreate()
{
    SelectEntry(ComboBox1, 0);
    // Position 6 is 9600 baud, and the next lines choose 8 data bits, 1 stop bit and no parity. A
    // port switch from the main window reads these lists even if the dialog was never shown.
    SelectEntry(ComboBox2, 6);
    SelectEntry(ComboBox3, 3);
    SelectEntry(ComboBox4, 0);
    SelectEntry(ComboBox5, 0);
}

QComboBox* TFormPortSettings::AddRow(int row, const QString& name, const QString& caption,
                                     const QStringList& entries, TTypedText typed)
{
    // Row 0 starts at 37 and row 4 at 145; with a height of 21 the last list ends at 166, inside
    // the group box's 177.
    const int top = 37 + 27 * row;
    auto* label = new QLabel(caption, GroupBox1);
    label->setObjectName(QStringLiteral("Label%1").arg(row + 1));
    label->move(16, top + 3);
    QComboBox* list = MakeEditableList(GroupBox1, name, entries, typed);
    list->setGeometry(79, top, 106, 21);
    label->setBuddy(list);
    list->setAccessibleName(caption);
    return list;
}
