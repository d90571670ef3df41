// Browser test of the test catalogue: sign in, load the starter catalogue in
// Lab settings, read the price list, and edit a test while the formula check
// answers as the user types. The lab is set up over the bridge, as the
// sign-in test already walks the setup screens.
//
//   node tests/browser/catalog.mjs <path of dunmara-veyl>
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('the starter catalogue, the price list and the test editor with its formula check', async (context) => {
  const { url } = await startProgram(tempDir('catalog'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.waitFor({ timeout: TIMEOUT_MS });

  // An empty catalogue: the price list says so; Lab settings offers the starter catalogue.
  await nav.getByRole('button', { name: 'Price list', exact: true }).click();
  await page.getByText('The catalogue has no tests yet. An admin adds them in Lab settings.').waitFor({ timeout: TIMEOUT_MS });
  await nav.getByRole('button', { name: 'Lab settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Tests' }).click();
  await page.getByRole('button', { name: 'Load starter catalogue' }).click();
  await expectText(page.getByRole('status'), 'Starter catalogue loaded: 17 tests and their packages.');
  const tests = page.getByRole('region', { name: 'Tests' });
  if ((await tests.locator('tbody tr').count()) !== 17) throw new Error('the tests list does not hold 17 tests');

  // The price list: tests by section, packages with their tests.
  await nav.getByRole('button', { name: 'Price list', exact: true }).click();
  const cbcRow = page.getByRole('row', { name: /Complete Blood Count/ }).first();
  await cbcRow.waitFor({ timeout: TIMEOUT_MS });
  await expectText(cbcRow.locator('td').last(), '₹350.00');
  await page.getByRole('row', { name: /Full Body Checkup/ }).waitFor();
  await page.getByRole('rowgroup').filter({ hasText: 'Serology' }).waitFor();

  // Edit the blood count: the formula check answers while the formula is typed.
  await nav.getByRole('button', { name: 'Lab settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Tests' }).click();
  await page.getByRole('button', { name: 'Edit Complete Blood Count' }).click();
  const mcv = page.getByRole('group', { name: 'Parameter 5' });
  const formula = mcv.getByLabel('Formula', { exact: true });
  const check = mcv.getByRole('status', { name: 'Formula check' });
  if ((await formula.inputValue()) !== '{PCV} * 10 / {RBC Count}') throw new Error(`MCV formula ${await formula.inputValue()}`);
  await expectText(check, 'Valid · uses RBC Count, PCV');
  await formula.fill('{PCV} * 10 / {RBC');
  await expectText(check, "missing '}'");
  await formula.fill('{PCV} * 10 / {RBC}');
  await expectText(check, 'Unknown parameter {RBC} — use names from this test');
  await formula.fill('{PCV} * 10 / {RBC Count} + {MCV}');
  await expectText(check, "{MCV} can't use itself");
  await formula.fill('ROUND({PCV} * 10 / {RBC Count}, 1)');
  await expectText(check, 'Valid · uses RBC Count, PCV');

  // Save with a new price; the price list shows it.
  await page.getByLabel('Price (₹)', { exact: true }).fill('375');
  await page.getByRole('button', { name: 'Save test' }).click();
  await page.getByRole('form', { name: 'Edit test' }).waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await expectText(page.getByRole('status'), 'Saved Complete Blood Count');
  await nav.getByRole('button', { name: 'Price list', exact: true }).click();
  await expectText(page.getByRole('row', { name: /Complete Blood Count/ }).first().locator('td').last(), '₹375.00');
  await page.close();
});

await runCases(cases);
