// The staff accounts as the Staff screen reads and saves them.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { MessageFields } from '../../components/formProblems';
import type { User } from '../../generated/api';

export const USERS_KEY = ['users'];

export function useUsers() {
  const call = useCaller();
  return useQuery({ queryKey: USERS_KEY, queryFn: () => call('list_users') });
}

export function useRefreshUsers(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ queryKey: USERS_KEY }), [client]);
}

export type RoleName = 'admin' | 'pathologist' | 'technician' | 'reception';

// Most senior first, with what each lets a person do.
export const ROLES: readonly (readonly [RoleName, string, string])[] = [
  ['admin', 'Admin', 'Everything, including staff, settings and backups'],
  ['pathologist', 'Pathologist', 'Results, verification and release, the catalogue'],
  ['technician', 'Technician', 'Samples, result entry and quality control'],
  ['reception', 'Reception', 'Patients, orders, bills and handing over reports'],
];

export function roleLabel(role: string): string {
  return ROLES.find(([name]) => name === role)?.[1] ?? role;
}

// The roles ticked for an account: its role and its extra roles.
export function rolesOf(user: Pick<User, 'role' | 'extra_roles'>): RoleName[] {
  return [user.role, ...user.extra_roles] as RoleName[];
}

// Who signs reports: whoever may test or verify results.
export function signsReports(roles: readonly string[]): boolean {
  return roles.some((r) => r === 'admin' || r === 'pathologist' || r === 'technician');
}

export type UserField = 'display_name' | 'username' | 'roles' | 'active' | 'password';

// The back end's sentences about one box of the account form.
export const USER_MESSAGE_FIELDS: MessageFields<UserField> = [
  ['Name is required', 'display_name'],
  ['username: 3-32 letters, digits, . or _', 'username'],
  ['This code or number is already in use', 'username'],
  ['Password is required', 'password'],
  ['password must be at least 8 characters', 'password'],
  ['choose at least one role', 'roles'],
  ['Only the owner can add another admin', 'roles'],
  ['Only the owner can change an admin account', 'roles'],
  ['The owner stays an active admin — hand over ownership first', 'roles'],
  ['At least one active admin must remain', 'roles'],
];

// Letters and digits that cannot be mistaken for one another when read out.
const PASSWORD_LETTERS = 'abcdefghjkmnpqrstuvwxyz23456789';

// A password for someone else to type once: ten characters, from the
// browser's cryptographic random source.
export function makeTemporaryPassword(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const out: string[] = [];
  while (out.length < 10) {
    for (const byte of random(new Uint8Array(16))) {
      // Only bytes below the largest multiple of the alphabet's size, so
      // that every character is equally likely.
      if (byte < 248 && out.length < 10) out.push(PASSWORD_LETTERS[byte % PASSWORD_LETTERS.length]);
    }
  }
  return out.join('');
}
