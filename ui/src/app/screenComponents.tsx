// What each screen of the menu shows, by its navigation key. A screen not
// listed here shows its title only until its part of the system arrives.
import type { ComponentType } from 'react';
import { PriceListScreen } from '../screens/catalog/PriceListScreen';
import { LabSettingsScreen } from '../screens/labSettings/LabSettingsScreen';

export const SCREEN_COMPONENTS: Partial<Record<string, ComponentType>> = {
  'price-list': PriceListScreen,
  'lab-settings': LabSettingsScreen,
};
