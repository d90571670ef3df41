import { describe, expect, it } from 'vitest';
import { sentenceValues } from '../../src/bridge/sentences';
import { sentences } from '../../src/generated/api';

describe("the program's sentences", () => {
  it('fill their holes in the order they first appear', () => {
    expect(sentences.already_included.fill('Cholesterol', 'Lipid profile')).toBe(
      'Cholesterol is already included in Lipid profile — remove the separate Cholesterol test',
    );
    expect(sentences.in_test.fill('Lipid Profile', sentences.no_result_yet.fill('HDL'))).toBe(
      'Lipid Profile \u2192 HDL has no result yet (enter it or skip the test)',
    );
  });

  it.each([
    [sentences.still_due, '₹117.07 is still due on 2612160001 — collect it, or give a reason (5+ characters) to hand over unpaid', ['117.07', '2612160001']],
    [sentences.still_due, '₹117.07 is still due on 2612160001', null],
    [sentences.still_due, 'Order 2612160001 is not completed yet', null],
    // A hole met twice must hold the same value both times.
    [sentences.already_included, 'HDL is already included in Lipid — remove the separate HDL test', ['HDL', 'Lipid']],
    [sentences.already_included, 'HDL is already included in Lipid — remove the separate LDL test', null],
    // The first arrow ends the test's name.
    [sentences.in_test, 'Lipid \u2192 HDL \u2192 x: y', ['Lipid', 'HDL \u2192 x: y']],
    [sentences.add_at_least_one_test, 'Add at least one test', []],
    [sentences.add_at_least_one_test, 'Add at least one test.', null],
  ])('recognise %#', (sentence, message, values) => {
    expect(sentenceValues(sentence, message)).toEqual(values);
  });
});
