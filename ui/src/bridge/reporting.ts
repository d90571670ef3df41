// Installed by the first import of main.tsx, before any other module of the
// application runs, so that errors during start-up are reported too.
import { installErrorReporting } from './errorReports';
import { showCrashPanelIfEmpty } from './crashPanel';
import { invoke } from './invoke';

installErrorReporting(window, {
  report: (message) => invoke('client_log', { message }),
  onScriptError: (text) =>
    showCrashPanelIfEmpty(document.getElementById('root'), text, () => window.location.reload()),
});
