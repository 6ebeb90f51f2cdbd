// The number-and-unit helper: reads the number and unit at the editor's caret, steps it by
// drags, changes its unit, and inserts "inherit". Numbers are read and written without the
// locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "views/model/ValueHelper.h"

class CCSSGridCtrlPropertyCtrlUnitModel : public IValueHelper {
public:
    struct UnitEntry {
        std::string text;
        int32_t type;
    };

    explicit CCSSGridCtrlPropertyCtrlUnitModel(IValueEditorLink& editor);

    Kind GetKind() const override { return Kind::Unit; }
    void OnControlUpdate() override {}
    void OnAcceptSelection() override {}
    bool OnNav(int) override { return false; }

    // The unit combo's entries in their sorted order, and its selection (-1: none).
    const std::vector<UnitEntry>& Units() const { return m_units; }
    int SelectedUnit() const { return m_selectedUnit; }
    // Selects the unit of a value-type code (px for every code that is no unit).
    void SetUnitType(int32_t type);

    // Reads the word at the editor's caret into Value(), UnitType() and Step().
    void ParseNumber();
    double Value() const { return m_value; }
    int32_t UnitType() const { return m_unitType; }
    double Step() const { return m_step; }

    // The drag control moved by steps; fine (Control held) steps a tenth.
    void OnDragChange(int steps, bool fine);
    // The user chose the combo entry index.
    void OnUnitSelected(int index);
    void OnInherit();

    // The value in plain decimal followed by the unit's text (none for a bare number): with
    // decimals < 0 the fewest digits that read back as the same value, otherwise rounded to that
    // many decimals (at most kMaxDecimals) without trailing zeros.
    static constexpr int kMaxDecimals = 15;
    static std::string FormatNumber(double value, int32_t unitType, int decimals = -1);
    static const char* UnitText(int32_t unitType);
    static double StepFor(int32_t unitType);

private:
    IValueEditorLink& m_editor;
    std::vector<UnitEntry> m_units;
    int m_selectedUnit = -1;
    double m_value = 0;
    double m_step = 1.0;
    int m_decimals = 0;  // digits after the point of the number read
    int32_t m_unitType = CSS_VALUE_NUMBER;
};
