#pragma once

#include <cstdint>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The texels of a 3D image for the 3D texture, in the "VolumetricImages" store: channel bytes interleaved, x
	 * fastest, then y, then z. Only the default volume (a colour cube) can be made; files and JSON are refused. The data
	 * is never released.
	 * @note Messages go under "VolumetricImageResource". Read-only once loaded.
	 */
	class VolumetricImageResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("VolumetricImageResource");
			static constexpr uint8_t Complexity{0};

			VolumetricImageResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: ResourceTrait{serviceProvider, std::move(name), flags}
			{

			}

			/** @brief The default volume: 32³ RGBA texels, red along x, green along y, blue along z. Always succeeds. */
			bool load () override;

			/** @brief Refused with a Warning: files are not read. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused with an Error. */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this) + m_data.size(); }

			/** @brief One channel, or (three or more channels) every texel's first three bytes equal. */
			[[nodiscard]]
			bool isGrayScale () const noexcept;

			/** @brief The mean of each channel; (0, 0, 0, 1) without data. */
			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			[[nodiscard]]
			const std::vector< uint8_t > & data () const noexcept { return m_data; }

			[[nodiscard]]
			uint32_t width () const noexcept { return m_width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_height; }

			[[nodiscard]]
			uint32_t depth () const noexcept { return m_depth; }

			[[nodiscard]]
			uint32_t channels () const noexcept { return m_channels; }

		private:

			std::vector< uint8_t > m_data;
			uint32_t m_width{0};
			uint32_t m_height{0};
			uint32_t m_depth{0};
			uint32_t m_channels{4};
	};
}
