#pragma once

// Walking a built popup menu without showing it: every row with its text, right-hand text, tip,
// ticked and enabled state, sub-menu and action.

#include "ui/kit/MenuRows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace morvin_test
{
    struct MenuRow
    {
        juce::String text, shortcut, tip;
        bool enabled = true, ticked = false, separator = false, header = false;
        const juce::PopupMenu* subMenu = nullptr; ///< lives as long as the walked menu
        std::function<void()> action;
    };

    /** The rows of the menu (not of its sub-menus), in order. */
    inline std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuRow> rows;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            MenuRow row;
            row.text = item.text;
            row.shortcut = item.shortcutKeyDescription;
            row.enabled = item.isEnabled;
            row.ticked = item.isTicked;
            row.separator = item.isSeparator;
            row.header = item.isSectionHeader;
            row.subMenu = item.subMenu.get();
            row.action = item.action;

            if (auto* tipRow = dynamic_cast<zarn::TipRow*> (item.customComponent.get()))
                row.tip = tipRow->getTooltip();

            rows.push_back (row);
        }

        return rows;
    }

    /** The texts of the rows; a separator reads "-". */
    inline juce::StringArray textsOf (const std::vector<MenuRow>& rows)
    {
        juce::StringArray texts;

        for (const auto& row : rows)
            texts.add (row.separator ? juce::String ("-") : row.text);

        return texts;
    }

    /** A list of texts, some of them built at run time. */
    inline juce::StringArray texts (std::initializer_list<juce::String> list)
    {
        juce::StringArray result;

        for (const auto& text : list)
            result.add (text);

        return result;
    }

    /** The first row with that text; fails the test when there is none. */
    inline const MenuRow& rowNamed (const std::vector<MenuRow>& rows, const juce::String& text)
    {
        for (const auto& row : rows)
            if (row.text == text)
                return row;

        ADD_FAILURE() << "no row " << text.toStdString();
        static const MenuRow none;
        return none;
    }

    /** The ticked rows' texts. */
    inline juce::StringArray tickedOf (const std::vector<MenuRow>& rows)
    {
        juce::StringArray texts;

        for (const auto& row : rows)
            if (row.ticked)
                texts.add (row.text);

        return texts;
    }

    /** Runs a row's action as a click on it would. */
    inline void pick (const MenuRow& row)
    {
        ASSERT_TRUE (row.action != nullptr) << row.text.toStdString();
        row.action();
    }
}
