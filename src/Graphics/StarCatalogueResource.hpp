#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief A list of stars read from an "OvalisStarCatalogue" JSON document: direction on the celestial sphere
	 * (equatorial frame), visual magnitude and B−V colour index. Malformed or out-of-range entries are skipped and
	 * reported in one warning; a document of another format or version fails the load.
	 * @note Loaded on the resource system's thread; read-only afterwards.
	 */
	class StarCatalogueResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("StarCatalogueResource");

			static constexpr uint8_t Complexity{0};
			static constexpr auto FormatName{"OvalisStarCatalogue"};
			static constexpr int FormatVersion{1};

			struct Star
			{
				/** @brief x = cos δ cos α, y = cos δ sin α, z = sin δ. */
				std::array< float, 3 > direction{0.0F, 0.0F, 1.0F};
				float magnitude{0.0F};
				float colorIndex{0.0F};
			};

			StarCatalogueResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: ResourceTrait{serviceProvider, std::move(name), flags}
			{
			}

			/** @brief The default resource: no star. */
			bool load () override;

			/** @brief Reads and parses a document file. @return false, with an Error, when it cannot be opened, parsed or is no catalogue. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Parses an already-read document. @return false, with an Error, when it is no catalogue. */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override
			{
				return sizeof(*this) + m_stars.capacity() * sizeof(Star) + m_displayName.capacity() + m_credit.capacity();
			}

			[[nodiscard]]
			const std::vector< Star > & stars () const noexcept { return m_stars; }

			[[nodiscard]]
			const std::string & displayName () const noexcept { return m_displayName; }

			[[nodiscard]]
			const std::string & credit () const noexcept { return m_credit; }

		private:

			bool parse (const Json::Value & root);

			std::vector< Star > m_stars;
			std::string m_displayName;
			std::string m_credit;
	};
}
