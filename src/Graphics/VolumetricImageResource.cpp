/*
 * Builds the texel bytes of a 3D image and derives colour facts from them. Each load overload
 * first calls initializeEnqueuing and gives up when it answers false, then reports its outcome
 * through setLoadSuccess. Only the overload without arguments writes the size, channel count and
 * bytes; the colour queries read those back, using the channel count as the stride from texel to
 * texel.
 */
#include "VolumetricImageResource.hpp"

#include <algorithm>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* Messages of the volume (the resource base has a tag of its own). */
		constexpr auto VolumeTag{VolumetricImageResource::ClassId};
		constexpr uint32_t DefaultSide{32};
	}

	bool
	VolumetricImageResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_width = m_height = m_depth = DefaultSide;
		m_channels = 4;
		m_data.resize(static_cast< size_t >(DefaultSide) * DefaultSide * DefaultSide * 4);

		for ( uint32_t z = 0; z < DefaultSide; ++z )
		{
			for ( uint32_t y = 0; y < DefaultSide; ++y )
			{
				for ( uint32_t x = 0; x < DefaultSide; ++x )
				{
					// Texel (1, 2, 0) has index (0 * 32 + 2) * 32 + 1 = 65 and starts at byte 260.
					// Widening z first keeps the whole sum in size_t.
					auto * texel = &m_data[((static_cast< size_t >(z) * DefaultSide + y) * DefaultSide + x) * 4];
					// 31 is DefaultSide - 1, so the ramp reaches both ends: 0 gives 0, 16 gives
					// 131, 31 gives 255. These three divisors must follow any change of
					// DefaultSide.
					texel[0] = static_cast< uint8_t >(x * 255 / 31);
					texel[1] = static_cast< uint8_t >(y * 255 / 31);
					texel[2] = static_cast< uint8_t >(z * 255 / 31);
					texel[3] = 255;
				}
			}
		}

		return this->setLoadSuccess(true);
	}

	bool
	VolumetricImageResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{VolumeTag} << "Loading volumetric data from file '" << filepath << "' is not yet implemented !";

		return this->setLoadSuccess(false);
	}

	bool
	VolumetricImageResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceError{VolumeTag} << "This method can't be used !";

		return this->setLoadSuccess(false);
	}

	bool
	VolumetricImageResource::isGrayScale () const noexcept
	{
		// One channel counts as grey even without data, while an empty volume of three or more
		// channels does not.
		if ( m_channels < 3 || m_data.empty() )
		{
			return m_channels == 1;
		}

		for ( size_t index = 0; index + 2 < m_data.size(); index += m_channels )
		{
			if ( m_data[index] != m_data[index + 1] || m_data[index] != m_data[index + 2] )
			{
				return false;
			}
		}

		return true;
	}

	Base::PixelFactory::Color< float >
	VolumetricImageResource::averageColor () const noexcept
	{
		if ( m_data.empty() || m_channels == 0 )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		const auto texels = m_data.size() / m_channels;
		double sums[4]{0.0, 0.0, 0.0, 0.0};

		// Stops after the last whole texel; channels past the fourth have no slot in sums and are
		// skipped.
		for ( size_t index = 0; index < texels * m_channels; ++index )
		{
			const auto channel = index % m_channels;

			if ( channel < 4 )
			{
				sums[channel] += m_data[index];
			}
		}

		// Scales to 0..1: two texels holding 255 and 0 give 255 / (2 * 255) = 0.5.
		const auto mean = [texels, &sums] (size_t channel) { return std::min(static_cast< float >(sums[channel] / (static_cast< double >(texels) * 255.0)), 1.0F); };

		switch ( m_channels )
		{
			case 1 :
			case 2 :
				return {mean(0), mean(0), mean(0), 1.0F};

			case 3 :
				return {mean(0), mean(1), mean(2), 1.0F};

			default :
				return {mean(0), mean(1), mean(2), mean(3)};
		}
	}
}
