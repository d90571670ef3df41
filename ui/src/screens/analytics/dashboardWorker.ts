// Reads a dashboard's JSON off the page's thread: first its figures, then
// every doctor's tests and days as columns handed over without a copy; or
// the reason it could not.
import type { Dashboard, DoctorDayRow, DoctorTestRow } from '../../generated/api';
import { cutDoctorLists } from './dashboardBytes';
import { columnBuffers, doctorColumns, splitDashboard, type DoctorColumns } from './dashboardParts';

function send(columns: DoctorColumns) {
  self.postMessage({ columns }, { transfer: columnBuffers(columns) });
}

self.onmessage = async (event: MessageEvent<Blob>) => {
  try {
    const bytes = new Uint8Array(await event.data.arrayBuffer());
    const decoder = new TextDecoder();
    const read = (piece: Uint8Array): unknown => JSON.parse(decoder.decode(piece));
    const pieces = cutDoctorLists(bytes);
    if (pieces) {
      self.postMessage({ figures: read(pieces.rest) });
      send(doctorColumns(read(pieces.tests) as DoctorTestRow[], read(pieces.days) as DoctorDayRow[]));
    } else {
      const { figures, columns } = splitDashboard(read(bytes) as Dashboard);
      self.postMessage({ figures });
      send(columns);
    }
  } catch (error) {
    self.postMessage({ failed: String(error) });
  }
};
