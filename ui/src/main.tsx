// First import: error reporting is in place before the rest of the
// application is evaluated.
import './bridge/reporting';
import './fonts';
import './styles.css';
import './qr/load';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
