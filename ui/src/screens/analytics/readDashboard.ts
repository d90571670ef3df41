// Reads a dashboard's JSON into the screen's form. A long span's reply is
// read in a worker, so that the page does not freeze while it is parsed (a
// year's is 54 MB: about a second): its figures first, then every doctor's
// tests and days. A short one's is read on the page, where it takes less
// than starting a worker would, and so is one no worker could read.
import type { AnswerBlob } from '../../bridge/invoke';
import type { Dashboard } from '../../generated/api';
import {
  dashboardReadHere, doctorLists, type DashboardFigures, type DoctorColumns, type LoadedDashboard,
} from './dashboardParts';

type WorkerAnswer = { figures: DashboardFigures } | { columns: DoctorColumns } | { failed: string };

interface Pending<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function pending<T>(): Pending<T> {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function inWorker(json: Blob): { figures: Promise<DashboardFigures>; columns: Promise<DoctorColumns> } | null {
  if (typeof Worker === 'undefined') return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./dashboardWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const figures = pending<DashboardFigures>();
  const columns = pending<DoctorColumns>();
  const fail = (error: Error) => {
    figures.reject(error);
    columns.reject(error);
    worker.terminate();
  };
  worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
    const answer = event.data;
    if ('figures' in answer) figures.resolve(answer.figures);
    else if ('columns' in answer) {
      columns.resolve(answer.columns);
      worker.terminate();
    } else fail(new Error(answer.failed));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail(new Error(event.message || 'the dashboard could not be read'));
  };
  worker.postMessage(json);
  return { figures: figures.promise, columns: columns.promise };
}

// Above this size the parse would hold the page for more than a few frames.
const WORKER_FROM_BYTES = 8 << 20;

async function readHere(json: Blob): Promise<LoadedDashboard> {
  return dashboardReadHere(JSON.parse(await json.text()) as Dashboard);
}

export async function readDashboard(
  json: AnswerBlob<Dashboard>,
  workerFromBytes = WORKER_FROM_BYTES,
): Promise<LoadedDashboard> {
  const work = json.size >= workerFromBytes ? inWorker(json) : null;
  if (work) {
    work.columns.catch(() => {});
    const figures = await work.figures.catch(() => null);
    if (figures) {
      // Lists the worker could not read are read here.
      const lists = work.columns.then(doctorLists, async () => (await readHere(json)).doctorLists);
      return { ...figures, doctorListsNow: null, doctorLists: lists };
    }
  }
  return readHere(json);
}
