#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Scenes/Loaders/FBXParser.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

/* What the FBX import tests share: assimp-testmodels' FBX files, a file read and analysed as the loader does, and the
 * outside references (assimp's command-line tool, python3). */

namespace Ovl::Tests::FBXTesting
{
	/** @brief The FBX files of assimp-testmodels. */
	inline
	std::filesystem::path
	samples ()
	{
		return "/usr/share/assimp/models/FBX";
	}

	using Matrix4 = Base::Math::Matrix< 4, float >;

	/**
	 * @brief The bounds of every mesh vertex placed by its node chain (parent × local), over nodes and meshes of any
	 * loader's asset (each mesh with a shape pointer).
	 */
	struct Bounds
	{
		std::array< double, 3 > low{std::numeric_limits< double >::infinity(), std::numeric_limits< double >::infinity(), std::numeric_limits< double >::infinity()};
		std::array< double, 3 > high{-std::numeric_limits< double >::infinity(), -std::numeric_limits< double >::infinity(), -std::numeric_limits< double >::infinity()};

		template< typename mesh_t >
		void
		walk (const std::vector< Scenes::Loaders::NodeDescriptor > & nodes, const std::vector< mesh_t > & meshes, size_t node, const Matrix4 & parent, size_t depth = 0)
		{
			ASSERT_LT(depth, nodes.size());
			ASSERT_LT(node, nodes.size());
			const auto & descriptor = nodes[node];
			const auto world = parent * descriptor.frame.getModelMatrix();

			if ( descriptor.meshIndex && *descriptor.meshIndex < meshes.size() && meshes[*descriptor.meshIndex].shape != nullptr )
			{
				for ( const auto & vertex : meshes[*descriptor.meshIndex].shape->vertices() )
				{
					const auto placed = world * Base::Math::Vector< 4, float >{vertex.position[0], vertex.position[1], vertex.position[2], 1.0F};

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						low[axis] = std::min(low[axis], static_cast< double >(placed[axis]));
						high[axis] = std::max(high[axis], static_cast< double >(placed[axis]));
					}
				}
			}

			for ( const auto child : descriptor.children )
			{
				this->walk(nodes, meshes, child, world, depth + 1);
			}
		}

		template< typename mesh_t >
		[[nodiscard]]
		static Bounds
		of (const std::vector< Scenes::Loaders::NodeDescriptor > & nodes, const std::vector< size_t > & roots, const std::vector< mesh_t > & meshes)
		{
			Bounds bounds;

			for ( const auto root : roots )
			{
				bounds.walk(nodes, meshes, root, Matrix4::identity());
			}

			return bounds;
		}

		[[nodiscard]]
		static Bounds
		of (const Scenes::Loaders::FBX::Asset & asset)
		{
			return of(asset.nodes, asset.rootNodes, asset.meshes);
		}
	};

	/** @brief A file read and analysed as the loader does, with what it traced. */
	struct Import
	{
		std::optional< Scenes::Loaders::FBX::SourceScene > scene;
		Scenes::Loaders::FBX::Asset asset;
		std::vector< std::string > messages;

		[[nodiscard]]
		bool
		traced (std::string_view fragment) const
		{
			return std::any_of(messages.begin(), messages.end(), [fragment] (const auto & message) { return message.find(fragment) != std::string::npos; });
		}
	};

	inline
	Import
	import (const std::filesystem::path & path, const Scenes::Loaders::LoaderOptions & options = {}, uint64_t maxFileSize = Scenes::Loaders::FBX::DefaultMaxFileSize)
	{
		const TraceCapture capture;
		Import result;
		result.scene = Scenes::Loaders::FBX::readScene(path, {true, maxFileSize});

		if ( result.scene )
		{
			auto prefix = path;
			prefix.replace_extension();
			result.asset = Scenes::Loaders::FBX::analyse(*result.scene, "FBX:" + prefix.lexically_normal().string() + "/", path.parent_path(), options);
		}

		for ( const auto & entry : capture.entries() )
		{
			result.messages.push_back(entry.message);
		}

		return result;
	}

	/** @brief The number after a "Key:" line of "assimp info" (its default post-processing triangulates). */
	inline
	std::optional< uint64_t >
	assimpInfoCount (const std::filesystem::path & file, std::string_view key, const ScratchDirectory & scratch)
	{
		const auto report = scratch.path() / "assimp-info.txt";

		if ( runTool({"assimp", "info", file.string()}, report) != 0 )
		{
			return std::nullopt;
		}

		std::istringstream text{ScratchDirectory::read(report)};
		std::string line;

		while ( std::getline(text, line) )
		{
			if ( line.starts_with(key) )
			{
				return std::stoull(line.substr(key.size()));
			}
		}

		return std::nullopt;
	}

	/** @brief Runs a python3 script (text) over arguments; its standard output, or nothing when it fails. */
	inline
	std::optional< std::string >
	runPython (const ScratchDirectory & scratch, std::string_view script, const std::vector< std::string > & arguments)
	{
		const auto file = scratch.path() / "script.py";
		scratch.write("script.py", script);
		std::vector< std::string > command{"python3", file.string()};
		command.insert(command.end(), arguments.begin(), arguments.end());
		const auto output = scratch.path() / "script-output.txt";

		if ( runTool(command, output) != 0 )
		{
			return std::nullopt;
		}

		return ScratchDirectory::read(output);
	}

	/** @brief Prints the triangles of each "assimp dump -xml" named (one line each): a face of n >= 3 corners gives n - 2. */
	inline constexpr std::string_view DumpTriangles{R"(
import sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    total = 0
    for mesh in next(ET.parse(path).getroot().iter('MeshList')).findall('Mesh'):
        for face in mesh.find('FaceList').findall('Face'):
            total += max(int(face.get('num')) - 2, 0)
    print(total)
)"};

	/** @brief "assimp dump -xml" of a file into the scratch directory; its path, or nothing when the tool fails. */
	inline
	std::optional< std::filesystem::path >
	assimpDump (const std::filesystem::path & file, const ScratchDirectory & scratch, const std::string & name = "dump.xml")
	{
		const auto dump = scratch.path() / name;

		if ( runTool({"assimp", "dump", file.string(), dump.string(), "-xml"}) != 0 )
		{
			return std::nullopt;
		}

		return dump;
	}

	/**
	 * @brief A python3 reading of an FBX file's axis and unit settings (binary or ASCII), independent of assimp: prints
	 * "CoordAxis sign UpAxis sign FrontAxis sign UnitScaleFactor". Shared by the scripts below.
	 */
	inline constexpr std::string_view GlobalSettingsReader{R"(
import re, struct, sys
def settings(path):
    data = open(path, 'rb').read()
    keys = ['CoordAxis', 'CoordAxisSign', 'UpAxis', 'UpAxisSign', 'FrontAxis', 'FrontAxisSign', 'UnitScaleFactor']
    defaults = {'CoordAxis': 0, 'CoordAxisSign': 1, 'UpAxis': 1, 'UpAxisSign': 1, 'FrontAxis': 2, 'FrontAxisSign': 1, 'UnitScaleFactor': 1.0}
    found = {}
    if data.startswith(b'Kaydara FBX Binary'):
        for key in keys:
            name = key.encode()
            at = data.find(b'S' + struct.pack('<I', len(name)) + name)
            if at < 0:
                continue
            at += 5 + len(name)
            for _ in range(3):
                length = struct.unpack_from('<I', data, at + 1)[0]
                at += 5 + length
            kind = data[at:at + 1]
            found[key] = struct.unpack_from('<i', data, at + 1)[0] if kind == b'I' else struct.unpack_from('<d', data, at + 1)[0]
    else:
        text = data.decode('latin-1')
        for key in keys:
            match = re.search(r'P:\s*"' + key + r'"\s*,\s*"[^"]*"\s*,\s*"[^"]*"\s*,\s*"[^"]*"\s*,\s*([-0-9.eE+]+)', text)
            if match:
                found[key] = float(match.group(1))
    values = [found.get(key, defaults[key]) for key in keys]
    return [int(value) for value in values[:6]] + [float(values[6])]
def conversion(path):
    right, rightSign, up, upSign, front, frontSign, unit = settings(path)
    rows = [[0.0] * 3 for _ in range(3)]
    rows[0][right] = float(rightSign)
    rows[1][up] = float(upSign)
    rows[2][front] = float(frontSign)
    return rows, unit * 0.01
)"};

	/**
	 * @brief Prints the bounds "minX minY minZ maxX maxY maxZ" of every mesh vertex of "assimp dump -xml" (argv[2]),
	 * placed by the product of the node matrices from the root (parent × local), converted by the file's settings.
	 */
	inline constexpr std::string_view DumpBounds{R"(
import xml.etree.ElementTree as ET
def matrix(node):
    text = node.find('Matrix4').text.split()
    return [[float(text[row * 4 + column]) for column in range(4)] for row in range(4)]
def multiply(a, b):
    return [[sum(a[row][k] * b[k][column] for k in range(4)) for column in range(4)] for row in range(4)]
root = ET.parse(sys.argv[2]).getroot()
meshes = []
for mesh in next(root.iter('MeshList')).findall('Mesh'):
    text = mesh.find('Positions').text.split()
    meshes.append([(float(text[i]), float(text[i + 1]), float(text[i + 2])) for i in range(0, len(text), 3)])
rows, metres = conversion(sys.argv[1])
low = [float('inf')] * 3
high = [float('-inf')] * 3
def walk(node, parent):
    world = multiply(parent, matrix(node))
    refs = node.find('MeshRefs')
    if refs is not None:
        for index in refs.text.split():
            for x, y, z in meshes[int(index)]:
                p = [sum(world[row][k] * v for k, v in enumerate((x, y, z))) + world[row][3] for row in range(3)]
                c = [metres * sum(rows[row][k] * p[k] for k in range(3)) for row in range(3)]
                for axis in range(3):
                    low[axis] = min(low[axis], c[axis])
                    high[axis] = max(high[axis], c[axis])
    children = node.find('NodeList')
    if children is not None:
        for child in children.findall('Node'):
            walk(child, world)
identity = [[1.0 if row == column else 0.0 for column in range(4)] for row in range(4)]
walk(next(root.iter('Scene')).find('Node'), identity)
print(' '.join('%.9g' % value for value in low + high))
)"};

	/**
	 * @brief From "assimp dump -xml" (argv[2]) of a file (argv[1]): "BONES\t" + the bone names of every mesh in
	 * order (each once); per animation "ANIM\ts\tseconds"; then per animated node and sample k of ceil(30 d) + 1
	 * "KEY\ts\tnode\tk\ttime\ttx ty tz\tqx qy qz qw\tsx sy sz": its keys interpolated at k / 30 s (linear,
	 * slerp on the shorter arc, clamped at the ends), converted by the file's unit (the samples are all Y up).
	 */
	inline constexpr std::string_view DumpSampledKeys{R"(
import math, xml.etree.ElementTree as ET
rows, metres = conversion(sys.argv[1])
if rows != [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]:
    sys.exit('only Y-up files')
root = ET.parse(sys.argv[2]).getroot()
bones = []
for mesh in next(root.iter('MeshList')).findall('Mesh'):
    bone_list = mesh.find('BoneList')
    for bone in (bone_list.findall('Bone') if bone_list is not None else []):
        if bone.get('name') not in bones:
            bones.append(bone.get('name'))
print('BONES\t' + '\t'.join(bones))
def keys(node, tag):
    result = []
    for key in node.iter(tag):
        result.append((float(key.get('time')), [float(v) for v in key.text.split()]))
    return result
def lerp(a, b, f):
    return [x + (y - x) * f for x, y in zip(a, b)]
def slerp(a, b, f):
    cosine = sum(x * y for x, y in zip(a, b))
    sign = 1.0
    if cosine < 0.0:
        cosine, sign = -cosine, -1.0
    first, second = 1.0 - f, f
    if 1.0 - cosine > 0.0001:
        omega = math.acos(cosine)
        first, second = math.sin((1.0 - f) * omega) / math.sin(omega), math.sin(f * omega) / math.sin(omega)
    return [first * x + sign * second * y for x, y in zip(a, b)]
def sample(values, tick, mix):
    if tick <= values[0][0]:
        return values[0][1]
    if tick >= values[-1][0]:
        return values[-1][1]
    for (t0, v0), (t1, v1) in zip(values, values[1:]):
        if t0 <= tick < t1:
            return mix(v0, v1, (tick - t0) / (t1 - t0))
for index, animation in enumerate(root.iter('Animation')):
    ticks = float(animation.get('tick_cnt')) or 25.0
    seconds = float(animation.get('duration')) / ticks
    print('ANIM\t%d\t%.9g' % (index, seconds))
    count = math.ceil(30.0 * seconds) + 1
    for node in animation.iter('NodeAnim'):
        positions, rotations, scales = keys(node, 'PositionKey'), keys(node, 'RotationKey'), keys(node, 'ScalingKey')
        if not positions or not rotations or not scales:
            continue
        for k in range(count):
            time = min(k / 30.0, seconds)
            tick = time * ticks
            t = [metres * v for v in sample(positions, tick, lerp)]
            q = sample(rotations, tick, slerp)
            s = sample(scales, tick, lerp)
            print('KEY\t%d\t%s\t%d\t%.9g\t%s\t%s\t%s' % (index, node.get('node'), k, time, ' '.join('%.9g' % v for v in t), ' '.join('%.9g' % v for v in q), ' '.join('%.9g' % v for v in s)))
)"};
}
