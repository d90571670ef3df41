// Printing what the page has laid out in #print-root. The program prints its
// window through `print_page` (the system print dialog); a page opened in a
// browser, where the program has no window to print, asks the browser itself.
import { toApiError } from '../bridge/apiError';
import type { Caller } from '../bridge/invoke';

export const NO_PRINT_COMMAND = 'Command print_page not found';

export async function printPage(call: Caller, browserPrint: () => void = () => window.print()): Promise<void> {
  try {
    await call('print_page');
  } catch (error) {
    if (toApiError(error).message !== NO_PRINT_COMMAND) throw toApiError(error);
    browserPrint();
  }
}
