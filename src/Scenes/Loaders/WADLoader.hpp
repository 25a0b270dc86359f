#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Base/Math/Vector.hpp"
#include "Scenes/Loaders/SceneData.hpp"
#include "Scenes/Loaders/WADParser.hpp"

namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief Reads one map of a WAD file ("IWAD" or "PWAD") into the scene data: its composed textures and flats, the
	 * animated ranges as movies and animated textures, one unlit vertex-coloured material per texture surface, the level
	 * geometry and mesh, registered under "WAD:" + the file's path without extension + "/", and one node carrying the mesh.
	 * @note One load at a time, on the calling thread (the textures and animated textures are built there; the other
	 * resources load later on the containers' loading tasks). Messages go under "WADLoader".
	 */
	class WADLoader final : public Interface
	{
		public:

			/** @brief The luminance, in nits, of a texel of level 1 in a sector of light 255: its surfaces are unlit and emit. */
			static constexpr float EmissiveStrength{8000.0F};

			explicit WADLoader (Resources::Manager & resources) noexcept : Interface{resources} { }

			/**
			 * @brief The whole import of the selected map (the first one of the file).
			 * @return False after an error when the file cannot be read, is above WAD::MaxFileSize, does not parse, or its
			 * level geometry or mesh cannot be created; true once one mesh and one node were added to sceneData.
			 */
			bool load (const std::filesystem::path & filepath, SceneData & sceneData) override;

			/** @brief Exactly ".wad" and ".WAD", byte for byte. */
			[[nodiscard]]
			bool supportsExtension (std::string_view extension) const override;

			/** @brief 1: nothing in the engine reads these bits. */
			[[nodiscard]]
			uint32_t capabilities () const override { return 1; }

			/** @brief The prefix of every resource this loader names for a file. */
			[[nodiscard]]
			static std::string resourcePrefix (const std::filesystem::path & filepath);

			/** @brief The map of the last successful parse; empty before. */
			[[nodiscard]]
			const std::string & levelName () const noexcept { return m_levelName; }

			/** @brief The player-1 start of the last successful parse, in engine space; (0, 0, 0) before. */
			[[nodiscard]]
			const Base::Math::Vector< 3, float > & startPosition () const noexcept { return m_startPosition; }

			/** @brief The player-1 facing of the last successful parse; (0, 0, 1) before. */
			[[nodiscard]]
			const Base::Math::Vector< 3, float > & startDirection () const noexcept { return m_startDirection; }

			/**
			 * @brief The luminance, in nits, that a meter reads off the map of the last successful load seen from above: the
			 * geometric mean, over the area of its floors and ceilings, of their texels' emission at their sectors' light
			 * levels. 0 before, or for a map without a floor or ceiling. The loading thread, after the load.
			 */
			[[nodiscard]]
			float planLuminance () const noexcept { return m_planLuminance; }

			/** @brief What planLuminance() reads off a parsed level (its textures still holding their pixels); 0 for a level
			 * without floors. Any thread. */
			[[nodiscard]]
			static float meterPlan (const WAD::Level & level) noexcept;

		private:

			WAD::Selection m_selection{};
			std::string m_levelName;
			Base::Math::Vector< 3, float > m_startPosition{0.0F, 0.0F, 0.0F};
			Base::Math::Vector< 3, float > m_startDirection{0.0F, 0.0F, 1.0F};
			float m_planLuminance{0.0F};
	};
}
