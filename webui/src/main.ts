import { bootstrapApplication } from '@angular/platform-browser';

import { App } from './app/app';
import { appConfig } from './app/app.config';
import { captureBridgeKey } from './app/core/bridge/bridge-key';

// The key leaves the address bar before the router reads the address.
captureBridgeKey(window);

bootstrapApplication(App, appConfig).catch((err) => console.error(err));
