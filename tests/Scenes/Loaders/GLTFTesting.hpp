#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/IO.hpp"
#include "Base/String.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"
#include "Support/ExternalTool.hpp"

/* What the glTF import tests share: the sample models, a reading of a file, and a one-triangle document to damage. */

namespace Ovl::Tests::GLTFTesting
{
	/** @brief The glTF 2.0 samples of assimp-testmodels. */
	inline
	std::filesystem::path
	samples ()
	{
		return "/usr/share/assimp/models/glTF2";
	}

	/** @brief The folder of glTF Transform and the Khronos glTF validator (its node_modules installed by scripts/setup.sh). */
	inline
	std::filesystem::path
	gltfTools ()
	{
		return OVALIS_GLTF_TOOLS_DIR;
	}

	/** @brief Whether the packages of gltfTools() are installed. */
	inline
	bool
	gltfToolsInstalled ()
	{
		return std::filesystem::exists(gltfTools() / "node_modules/gltf-validator") && std::filesystem::exists(gltfTools() / "node_modules/.bin/gltf-transform");
	}

	/**
	 * @brief The Khronos glTF validator's verdict on files (a ".gltf" with its external files): empty when none has an
	 * error, else a line per file naming its errors (or why the validator could not run).
	 */
	inline
	std::string
	validatorErrors (const std::vector< std::filesystem::path > & files, const std::filesystem::path & scratch)
	{
		std::vector< std::string > arguments{"node", (gltfTools() / "validate.mjs").string()};

		for ( const auto & file : files )
		{
			arguments.push_back(file.string());
		}

		const auto report = scratch / "validator-report.txt";
		const auto status = runTool(arguments, report);
		std::string text;
		static_cast< void >(Base::IO::fileGetContents(report, text));

		return status == 0 ? std::string{} : "status " + std::to_string(status) + ": " + text;
	}

	/** @brief Parses a file as the loader does: ".glb" files through the GLB container. */
	inline
	std::optional< Scenes::Loaders::GLTF::Asset >
	parseFile (const std::filesystem::path & path)
	{
		std::vector< std::byte > bytes;

		if ( !Base::IO::fileGetContents(path, bytes) )
		{
			return std::nullopt;
		}

		return Scenes::Loaders::GLTF::parse(bytes, path.parent_path(), path.extension() == ".glb", path.string());
	}

	/** @brief The bytes of a text. */
	inline
	std::vector< std::byte >
	bytesOf (const std::string & text)
	{
		std::vector< std::byte > bytes(text.size());

		/* An empty vector's data may be null, which memcpy may not take even for 0 bytes. */
		if ( !text.empty() )
		{
			std::memcpy(bytes.data(), text.data(), text.size());
		}

		return bytes;
	}

	template< typename value_t >
	void
	append (std::vector< std::byte > & bytes, value_t value)
	{
		const auto offset = bytes.size();
		bytes.resize(offset + sizeof(value));
		std::memcpy(bytes.data() + offset, &value, sizeof(value));
	}

	/**
	 * @brief One indexed triangle: a 42-byte buffer of three float positions (view 0, 36 bytes) and three 16-bit
	 * indices (view 1, 6 bytes), accessors 0 (POSITION) and 1 (indices), one mesh, one node, one scene.
	 */
	struct Triangle
	{
		static constexpr uint64_t BufferBytes{42};

		Json::Value document;
		std::vector< std::byte > buffer;

		Triangle ()
		{
			for ( const float value : {0.0F, 0.0F, 0.0F, 2.0F, 0.0F, 0.0F, 0.0F, 3.0F, -1.0F} )
			{
				append(buffer, value);
			}

			for ( const uint16_t index : {uint16_t{0}, uint16_t{1}, uint16_t{2}} )
			{
				append(buffer, index);
			}

			document["asset"]["version"] = "2.0";
			document["buffers"][0]["byteLength"] = Json::UInt64{BufferBytes};
			document["buffers"][0]["uri"] = "triangle.bin";
			document["bufferViews"][0] = view(0, 36);
			document["bufferViews"][1] = view(36, 6);
			auto & positions = document["accessors"][0];
			positions["bufferView"] = 0;
			positions["componentType"] = 5126;
			positions["count"] = 3;
			positions["type"] = "VEC3";
			positions["min"] = triple(0, 0, -1);
			positions["max"] = triple(2, 3, 0);
			auto & indices = document["accessors"][1];
			indices["bufferView"] = 1;
			indices["componentType"] = 5123;
			indices["count"] = 3;
			indices["type"] = "SCALAR";
			document["meshes"][0]["name"] = "Tri";
			document["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 0;
			document["meshes"][0]["primitives"][0]["indices"] = 1;
			document["nodes"][0]["mesh"] = 0;
			document["nodes"][0]["name"] = "Holder";
			document["scenes"][0]["nodes"][0] = 0;
		}

		static
		Json::Value
		view (uint64_t offset, uint64_t length)
		{
			Json::Value value;
			value["buffer"] = 0;
			value["byteOffset"] = Json::UInt64{offset};
			value["byteLength"] = Json::UInt64{length};

			return value;
		}

		static
		Json::Value
		triple (double x, double y, double z)
		{
			Json::Value value{Json::arrayValue};
			value.append(x);
			value.append(y);
			value.append(z);

			return value;
		}

		[[nodiscard]]
		std::string
		text () const
		{
			Json::StreamWriterBuilder writer;
			writer["indentation"] = "";

			return Json::writeString(writer, document);
		}

		/** @brief Writes "triangle.gltf" and its buffer file into the directory; the document's path. */
		std::filesystem::path
		write (const std::filesystem::path & directory) const
		{
			std::vector< std::byte > bytes = bytesOf(this->text());
			const auto path = directory / "triangle.gltf";
			Base::IO::filePutContents(path, bytes, false, true);
			Base::IO::filePutContents(directory / "triangle.bin", buffer, false, true);

			return path;
		}

		/** @brief The document as a GLB container whose BIN chunk holds the buffer (padded to 4 bytes). */
		[[nodiscard]]
		std::vector< std::byte >
		glb () const
		{
			auto copy = document;
			copy["buffers"][0].removeMember("uri");
			Json::StreamWriterBuilder writer;
			writer["indentation"] = "";
			auto json = Json::writeString(writer, copy);
			json.append((4 - json.size() % 4) % 4, ' ');
			auto binary = buffer;
			binary.resize((binary.size() + 3) / 4 * 4, std::byte{0});

			std::vector< std::byte > bytes;
			append(bytes, uint32_t{0x46546C67});
			append(bytes, uint32_t{2});
			append(bytes, static_cast< uint32_t >(12 + 8 + json.size() + 8 + binary.size()));
			append(bytes, static_cast< uint32_t >(json.size()));
			append(bytes, uint32_t{0x4E4F534A});
			const auto jsonBytes = bytesOf(json);
			bytes.insert(bytes.end(), jsonBytes.begin(), jsonBytes.end());
			append(bytes, static_cast< uint32_t >(binary.size()));
			append(bytes, uint32_t{0x004E4942});
			bytes.insert(bytes.end(), binary.begin(), binary.end());

			return bytes;
		}
	};
}
