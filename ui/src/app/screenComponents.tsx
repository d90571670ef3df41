// The component of each screen, by its navigation key. Each part of the
// system adds its screens with one line; a screen without an entry shows its
// title only.
import type { ComponentType } from 'react';
import { PriceListScreen } from '../screens/catalog/PriceListScreen';
import { LabSettingsScreen } from '../screens/labSettings/LabSettingsScreen';

export const SCREEN_COMPONENTS: Record<string, ComponentType> = {
  'price-list': PriceListScreen,
  'lab-settings': LabSettingsScreen,
};
