// First import: error reporting is in place before the rest of the
// application is evaluated.
import './bridge/reporting';
import './fonts';
import './styles.css';
// The QR drawer's chunk, loaded on first use.
import './qr/load';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './frame/App';
import { keepBackInApp } from './app/browserBack';

keepBackInApp();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
