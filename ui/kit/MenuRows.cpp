#include "ui/kit/MenuRows.h"

#include "ui/kit/Looks.h"

namespace zarn
{
    juce::PopupMenu::Item menuItem (const juce::String& text, const juce::String& shortcutText,
                                    std::function<void()> action, bool enabled, bool ticked)
    {
        juce::PopupMenu::Item item (text);
        item.shortcutKeyDescription = shortcutText;
        item.action = std::move (action);
        item.isEnabled = enabled;
        item.isTicked = ticked;
        return item;
    }

    juce::PopupMenu::Item subMenuItem (const juce::String& text, const juce::PopupMenu& subMenu,
                                       const juce::String& shortcutText)
    {
        juce::PopupMenu::Item item (text);
        item.subMenu = std::make_unique<juce::PopupMenu> (subMenu);
        item.shortcutKeyDescription = shortcutText;
        return item;
    }

    juce::PopupMenu::Item withTip (juce::PopupMenu::Item item, const juce::String& tip)
    {
        item.customComponent = *new TipRow (item, tip);
        return item;
    }

    //==============================================================================
    TipRow::TipRow (const juce::PopupMenu::Item& itemToShow, const juce::String& tip)
        : juce::PopupMenu::CustomComponent (true),
          item (itemToShow)
    {
        item.customComponent = nullptr;
        setTooltip (tip);

        // The pointer goes to the menu's own item as for a plain row, so the menu tracks and
        // picks the row as it does any other; MenuTipWindow finds the row inside its item.
        setInterceptsMouseClicks (false, false);
    }

    void TipRow::paint (juce::Graphics& g)
    {
        getLookAndFeel().drawPopupMenuItemWithOptions (g, getLocalBounds(),
                                                       isItemHighlighted() && item.isEnabled,
                                                       item, juce::PopupMenu::Options());
    }

    void TipRow::getIdealSize (int& idealWidth, int& idealHeight)
    {
        getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, idealWidth, idealHeight,
                                                               juce::PopupMenu::Options());
    }

    void TipRow::resized()
    {
        spanItem();
    }

    void TipRow::moved()
    {
        spanItem();
    }

    void TipRow::spanItem()
    {
        // The menu insets a custom row by its border on each side; a plain row spans the whole
        // item. Take the whole item so that the row draws exactly where a plain row would.
        if (auto* parent = getParentComponent())
            if (getBounds() != parent->getLocalBounds())
                setBounds (parent->getLocalBounds());
    }

    //==============================================================================
    /** The tooltip look with the tip placed beside the menu of the row it stands for. */
    struct MenuTipWindow::Placement : public TooltipLook
    {
        explicit Placement (MenuTipWindow& w) : window (w) {}

        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override
        {
            const auto byPointer = TooltipLook::getTooltipBounds (tipText, screenPos, parentArea);

            if (window.menuArea.isEmpty())
                return byPointer;

            return placeBesideMenu ({ byPointer.getWidth(), byPointer.getHeight() }, window.rowArea, window.menuArea, parentArea);
        }

        MenuTipWindow& window;
    };

    MenuTipWindow::MenuTipWindow (int delayMs)
        : juce::TooltipWindow (nullptr, delayMs),
          placement (std::make_unique<Placement> (*this))
    {
        setLookAndFeel (placement.get());
    }

    MenuTipWindow::~MenuTipWindow()
    {
        setLookAndFeel (nullptr);
    }

    juce::String MenuTipWindow::getTipFor (juce::Component& component)
    {
        menuArea = rowArea = {};

        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            return {};

        auto* row = dynamic_cast<TipRow*> (&component);

        for (auto* child : component.getChildren())
            if (row == nullptr)
                row = dynamic_cast<TipRow*> (child);

        if (row == nullptr)
            return {};

        rowArea = row->getScreenBounds();
        menuArea = row->getTopLevelComponent()->getScreenBounds();
        return row->getTooltip();
    }

    juce::Rectangle<int> MenuTipWindow::placeBesideMenu (juce::Point<int> tipSize, juce::Rectangle<int> rowArea,
                                                         juce::Rectangle<int> menuArea, juce::Rectangle<int> displayArea)
    {
        constexpr int gap = 4;
        const auto w = juce::jmin (tipSize.x, displayArea.getWidth());
        const auto h = juce::jmin (tipSize.y, displayArea.getHeight());
        juce::Rectangle<int> tip (0, rowArea.getY(), w, h);

        if (menuArea.getRight() + gap + w <= displayArea.getRight())
            tip.setX (menuArea.getRight() + gap);
        else if (menuArea.getX() - gap - w >= displayArea.getX())
            tip.setX (menuArea.getX() - gap - w);
        else
        {
            // No room at either side: under the menu, or over it.
            tip.setX (rowArea.getX());
            tip.setY (menuArea.getBottom() + gap + h <= displayArea.getBottom() ? menuArea.getBottom() + gap
                                                                                : menuArea.getY() - gap - h);
        }

        return tip.constrainedWithin (displayArea);
    }

    //==============================================================================
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                   std::shared_ptr<juce::LookAndFeel> look, std::function<void (int)> onDone)
    {
        menu.setLookAndFeel (look.get());

        // A click on a menu's row gives the menu's window the display's keyboard focus, and when
        // the menu goes the focus falls to no window of ours. The next click into a text box
        // would then take the focus back, and the display's late confirmation would hand it to
        // the component that had it before the menu, away from the box. So once a row is chosen,
        // the component that had the focus takes it back as soon as the menu is gone, before the
        // row's action runs. A menu dismissed without a row (a click in another application)
        // leaves the focus where it went.
        const juce::Component::SafePointer<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());

        // The completion callback outlives the menu's windows (the framework deletes them before
        // it runs and destroys it after), so the look it holds outlives them too.
        menu.showMenuAsync (options, [look = std::move (look), onDone = std::move (onDone), focused] (int result) {
            if (auto* c = focused.getComponent(); result != 0 && c != nullptr && c->isShowing() && ! c->hasKeyboardFocus (false)
                                                  && ! c->isCurrentlyBlockedByAnotherModalComponent())
                c->grabKeyboardFocus();

            if (onDone != nullptr)
                onDone (result);
        });
    }
}
