#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include <json/value.h>

#include "Base/ClassIdentity.hpp"
#include "Base/FastJSON.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Base::FastJSON
{
	class MemberReader;
}

namespace Ovl::Graphics::Renderable
{
	class AbstractBackground;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Node;
	class Scene;

	/**
	 * @brief A scene definition: a JSON document describing one scene (name, boundary, physical environment, background
	 * (a sky box or a colour), generated ground, ambient light, node tree with components, static entities, free data for
	 * the host), written into an existing scene by buildScene().
	 * @note Loaded once (file or parsed document) on the thread that asks; the document is read-only afterwards, so
	 * buildScene() may run for several scenes without a lock. buildScene() runs on the main thread on a scene not yet
	 * enabled. Messages go under "DefinitionResource": errors of the document itself fail the load, errors inside a
	 * block skip that block (or entry) with a warning and the build goes on; an unknown key, and a value of the wrong
	 * kind, are warned of with their path in the document (the latter with what is used in its place).
	 */
	class DefinitionResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("DefinitionResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The scene name of a definition without a "Name" string. */
			static constexpr auto DefaultSceneName{"NoName"};
			/**
			 * @brief The nesting limit of a definition, file or text: the one model files take. Each node takes two levels
			 * ("Nodes", then its entry), so a scene's hierarchy may be some 30 nodes deep.
			 */
			static constexpr int32_t StackLimit{64};
			/** @brief The largest definition file read, refused before it is read: 64 MiB, the largest JSON file the core opens. */
			static constexpr uint64_t MaxFileBytes{uint64_t{64} << 20};
			/** @brief From this size on, a definition file's document is large enough that its end gives the C heap's free pages back. */
			static constexpr uint64_t LargeFileBytes{uint64_t{1} << 20};
			/**
			 * @brief The most values a definition may hold (Base::FastJSON::Scan::valueBound()), refused before it is parsed:
			 * 2^22, at most some 450 MB once parsed (4.1 million in objects of numbers and strings took 440 MB), where a text
			 * of empty objects gives three for 4 bytes. 10^5 point lights for the host ("ExtraData") take 1.2 million.
			 */
			static constexpr uint64_t MaxValues{uint64_t{1} << 22};
			/** @brief What reading a definition may cost: its values and, for a file, its bytes. */
			static constexpr Base::FastJSON::ReadLimits ReadLimits{MaxValues, MaxFileBytes};
			/** @brief The longest scene name a definition gives (the longest file name: a scene is often named after its file). */
			static constexpr size_t MaxSceneNameBytes{255};
			/** @brief The ground grid division when "GridDivision" is absent or unusable, and its accepted range. */
			static constexpr uint32_t DefaultGridDivision{64};
			static constexpr uint32_t MaximumGridDivision{1024};
			/** @brief The ambient intensity (lux) when "Intensity" is absent or unusable. */
			static constexpr float DefaultAmbientIntensity{100.0F};

			DefinitionResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			DefinitionResource (const DefinitionResource & copy) = delete;
			DefinitionResource (DefinitionResource && other) = delete;
			DefinitionResource & operator= (const DefinitionResource & copy) = delete;
			DefinitionResource & operator= (DefinitionResource && other) = delete;

			/** @brief Frees the document; one from a large file gives the C heap's free pages back (milliseconds): whoever drops the last reference. */
			~DefinitionResource () override;

			/** @brief There is no default scene definition: false. */
			bool load () override;

			/**
			 * @brief Reads a definition file within ReadLimits and StackLimit, merges its "Stores" into the resource manager,
			 * then takes the document as load(root) does. False, failed, on a refused or unparsable file (one Error naming
			 * it, with the reader's reason) or a non-object root.
			 */
			bool load (const std::filesystem::path & filepath) override;

			/**
			 * @brief As load(filepath), the file's text read already by whoever opened it (the core's opening reads a file
			 * once): parsed within ReadLimits and StackLimit, the file is not read again.
			 */
			bool load (const std::filesystem::path & filepath, const std::string & text);

			/**
			 * @brief Keeps a copy of a parsed document; false (failed) when it is not an object, its scene name is longer
			 * than MaxSceneNameBytes, or the resource was already loaded. An entry declaring more components than an entity
			 * carries is told here (Warning), and only its first ones are built.
			 */
			bool load (const Json::Value & data) override;

			/** @brief As load(data), the document taken rather than copied (a copy of a large document doubles its cost). */
			bool load (Json::Value && data);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return 0; }

			bool onDependenciesLoaded (const std::stop_token & /*stopToken*/) override { return true; }

			bool onDependencyFailed (const ResourceTrait & /*dependency*/) override { return false; }

			/** @brief The "Name" string, else "NoName". */
			[[nodiscard]]
			std::string getSceneName () const;

			/** @brief The "Boundary" value (finite, float range, above 0), else the default (traced when present but unusable). */
			[[nodiscard]]
			float getBoundary (float defaultBoundary) const;

			/**
			 * @brief Writes the definition into a scene: properties, background, ground, lighting, then the nodes and the
			 * static entities, each block independent of the others' outcome.
			 * @return false only when nothing was loaded (or the document has no key).
			 */
			bool buildScene (Scene & scene) const;

			/** @brief A copy of the "ExtraData" object, else null (for the host). */
			[[nodiscard]]
			Json::Value getExtraData () const;

			/**
			 * @brief The "ExtraData" object where it lies, else a null value: what getExtraData() copies, read without the
			 * copy (a host's extra data may be most of the document). Valid while the definition lives. Any thread.
			 */
			[[nodiscard]]
			const Json::Value & extraData () const noexcept;

			/**
			 * @brief The names of the meshes that the visuals of the nodes and static entities ask for (among the components
			 * an entity carries): what a host that makes meshes for the definition needs to make. Any thread.
			 */
			[[nodiscard]]
			std::unordered_set< std::string > visualMeshNames () const;

		private:

			/** @brief load(filepath), the file read here when text is null. */
			bool loadFile (const std::filesystem::path & filepath, const std::string * text);

			/** @brief The document's reader: a value of the wrong kind is warned of with its path and what is used in its place. */
			[[nodiscard]] Base::FastJSON::MemberReader reader () const;
			void readProperties (Scene & scene) const;
			void readBackground (Scene & scene) const;
			void readGround (Scene & scene) const;
			[[nodiscard]] std::shared_ptr< Graphics::Renderable::AbstractBackground > skyBoxBackground (const Base::FastJSON::MemberReader & block) const;
			void readLighting (Scene & scene) const;
			void readNodes (Scene & scene, Node & parent, const Base::FastJSON::MemberReader & nodes) const;
			void readStaticEntities (Scene & scene, const Base::FastJSON::MemberReader & entities) const;
			void readComponents (Scene & scene, AbstractEntity & entity, const Base::FastJSON::MemberReader & components, bool onNode) const;
			void readVisual (AbstractEntity & entity, const Base::FastJSON::MemberReader & component, const std::string & componentName, bool onNode) const;
			/** @brief The checks of a document before it is taken (the resource's state, its form, its name, its counts), the messages they give; false after setting the load failed. */
			[[nodiscard]] bool acceptDocument (const Json::Value & data);
			/** @brief Words the messages' place: the definition's name, and its file when read from one. */
			void namePlace ();

			Resources::AbstractServiceProvider & m_serviceProvider;
			Json::Value m_document;
			/* Whether the document came from a file of LargeFileBytes or more. */
			bool m_largeDocument{false};
			/* The file read, empty for a document given as a value. */
			std::string m_file;
			/* How the warnings name the document ("in the scene definition 'Forest' of "/home/me/Forest.json""). */
			std::string m_place;
	};
}
