// Writes USDZ archives with three.js's own exporter (textureless: its textures need a canvas) and prints, per file,
// what three.js says of the scene it exported: the triangles (index.count / 3 over every mesh) and the world box
// (Box3.setFromObject), in three.js's Y-up axes.
//   file <name> <triangles> <min x y z> <max x y z>
// Usage: node three-usdz.mjs <output directory>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as THREE from 'three';
import { USDZExporter } from 'three/examples/jsm/exporters/USDZExporter.js';

const directory = process.argv[2];

const material = (colour, roughness, metalness) => new THREE.MeshStandardMaterial({ color: colour, roughness, metalness });

const scenes = {
    'box.usdz': () => {
        const scene = new THREE.Scene();
        const box = new THREE.Mesh(new THREE.BoxGeometry(2, 1, 0.5), material(0xff8000, 0.25, 0.5));
        box.position.set(1, 2, 3);
        scene.add(box);

        return scene;
    },
    'sphere.usdz': () => {
        const scene = new THREE.Scene();
        const sphere = new THREE.Mesh(new THREE.SphereGeometry(0.75, 12, 8), material(0x3366cc, 0.8, 0.0));
        sphere.rotation.set(0.3, 0.5, 0.1);
        scene.add(sphere);

        return scene;
    },
    // A box 1 wide, 3 tall and 1 deep standing on the ground: what lies on its side shows at once.
    'tall.usdz': () => {
        const scene = new THREE.Scene();
        const box = new THREE.Mesh(new THREE.BoxGeometry(1, 3, 1), material(0x808080, 0.5, 0.0));
        box.position.set(0, 1.5, 0);
        scene.add(box);

        return scene;
    },
    'hierarchy.usdz': () => {
        const scene = new THREE.Scene();
        const parent = new THREE.Group();
        parent.position.set(-1, 0.5, 2);
        parent.rotation.y = Math.PI / 4;
        parent.scale.set(2, 2, 2);
        const child = new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1), material(0x20c040, 0.5, 0.25));
        child.position.set(1, 0, 0);
        const grandChild = new THREE.Mesh(new THREE.TetrahedronGeometry(0.5), material(0xffffff, 1.0, 1.0));
        grandChild.position.set(0, 1, 0);
        child.add(grandChild);
        parent.add(child);
        scene.add(parent);

        return scene;
    }
};

const exporter = new USDZExporter();
const lines = [];

for (const [name, build] of Object.entries(scenes)) {
    const scene = build();
    scene.updateMatrixWorld(true);
    const bytes = await exporter.parseAsync(scene);
    writeFileSync(join(directory, name), bytes);

    let triangles = 0;
    scene.traverse((object) => {
        if (object.isMesh) {
            const geometry = object.geometry;
            triangles += (geometry.index ? geometry.index.count : geometry.attributes.position.count) / 3;
        }
    });

    const box = new THREE.Box3().setFromObject(scene, true);
    lines.push(`file ${name} ${triangles} ${box.min.x} ${box.min.y} ${box.min.z} ${box.max.x} ${box.max.y} ${box.max.z}`);
}

console.log(lines.join('\n'));
