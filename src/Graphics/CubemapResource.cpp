/*
 * Fills the CPU-side faces of an environment cubemap and answers questions about them. The public
 * loads first call initializeEnqueuing, then a private fill method, and hand its result to
 * setLoadSuccess; a ".json" path goes through the base class instead. 8-bit sources end in
 * m_faces, while HDR sources end in m_hdrFaces with m_isHDR and m_faceSize set. Painted and
 * panorama faces share texelDirection, so they agree on orientation. Because the faces can be
 * released later, extractMetadata must run while they are still present, and afterwards the
 * queries answer from its cached values.
 */
#include "CubemapResource.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Processor.hpp"
#include "FileSystem.hpp"
#include "ImageResource.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "TextureResource/Abstract.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	using Base::PixelFactory::ChannelMode;
	using Color = Base::PixelFactory::Color< float >;
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
	using PixmapF = Base::PixelFactory::Pixmap< float >;

	namespace
	{
		/** @brief What a cubemap's pictures are read with: as decoded, within the settings' pixel budget. */
		Base::PixelFactory::ReadOptions
		budgetedOptions (Resources::AbstractServiceProvider & provider)
		{
			Base::PixelFactory::ReadOptions options{};
			options.maxPixels = ImageResource::maxPixels(provider.primaryServices().settings());

			return options;
		}

		/* Messages of the cubemap (the resource base has a tag of its own). */
		constexpr auto CubemapTag{CubemapResource::ClassId};
		constexpr auto StoreDirectory{"data-stores/Cubemaps"};
		constexpr float Pi{3.1415927F};

		struct GradientStop
		{
			float t;
			float red;
			float green;
			float blue;
		};

		// The stops must stay sorted by strictly rising t: the lookup takes the first stop at or
		// above t and divides by the gap to the one before. They lie closer together around 0.5,
		// the horizon, where the colour changes fastest.
		constexpr std::array< GradientStop, 11 > SunsetGradient{{
			{0.0F, 0.02F, 0.02F, 0.1F},
			{0.15F, 0.08F, 0.05F, 0.25F},
			{0.3F, 0.3F, 0.1F, 0.4F},
			{0.4F, 0.55F, 0.15F, 0.45F},
			{0.46F, 0.85F, 0.25F, 0.4F},
			{0.5F, 1.0F, 0.4F, 0.3F},
			{0.54F, 1.0F, 0.55F, 0.2F},
			{0.6F, 1.0F, 0.5F, 0.15F},
			{0.7F, 0.95F, 0.6F, 0.25F},
			{0.85F, 0.85F, 0.7F, 0.45F},
			{1.0F, 0.75F, 0.65F, 0.5F},
		}};

		// Blends linearly between the two stops around t, and gives the end colours outside the
		// table. For t = 0.48 the stops are 0.46 and 0.5, the factor is 0.5, and the result is
		// about (0.925, 0.325, 0.35).
		Color
		sunsetColour (float t) noexcept
		{
			if ( t <= SunsetGradient.front().t )
			{
				return {SunsetGradient.front().red, SunsetGradient.front().green, SunsetGradient.front().blue, 1.0F};
			}

			// Starts at 1 because the test above has handled the first stop, so index - 1 is a
			// valid entry.
			for ( size_t index = 1; index < SunsetGradient.size(); ++index )
			{
				const auto & high = SunsetGradient[index];

				if ( high.t >= t )
				{
					const auto & low = SunsetGradient[index - 1];
					const auto factor = std::clamp((t - low.t) / (high.t - low.t), 0.0F, 1.0F);
					const auto mix = [factor] (float a, float b) { return std::clamp(a + (b - a) * factor, 0.0F, 1.0F); };

					return {mix(low.red, high.red), mix(low.green, high.green), mix(low.blue, high.blue), 1.0F};
				}
			}

			return {SunsetGradient.back().red, SunsetGradient.back().green, SunsetGradient.back().blue, 1.0F};
		}

		/* The normalised direction of texel (column, row) of a face of side n. */
		std::array< float, 3 >
		texelDirection (size_t face, uint32_t column, uint32_t row, uint32_t side) noexcept
		{
			// The half offset aims at the texel's centre, so u and v stay strictly inside -1 and
			// 1. With a side of 2, columns 0 and 1 give -0.5 and 0.5.
			const auto u = 2.0F * (static_cast< float >(column) + 0.5F) / static_cast< float >(side) - 1.0F;
			const auto v = 2.0F * (static_cast< float >(row) + 0.5F) / static_cast< float >(side) - 1.0F;
			auto direction = CubemapResource::faceDirection(face, u, v);
			// One component from faceDirection is 1 or -1, so the length is at least 1 and the
			// division below cannot be by zero.
			const auto length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);

			for ( auto & component : direction )
			{
				component /= length;
			}

			return direction;
		}

		/* The 256 sRGB bytes as linear values, built once. */
		const std::array< float, 256 > &
		sRGBToLinearTable ()
		{
			static std::array< float, 256 > table{};
			static std::once_flag once;

			// Several threads may ask for the table at once; call_once lets one of them fill it
			// while the others wait, so none reads a half-built table.
			std::call_once(once, [] {
				for ( size_t index = 0; index < table.size(); ++index )
				{
					const auto x = static_cast< float >(index) / 255.0F;
					// The inverse sRGB transfer curve: a straight line near black, a power curve
					// above it. Byte 128 becomes about 0.216, not 0.5, which is why bytes must be
					// decoded before light is summed.
					table[index] = x <= 0.04045F ? x / 12.92F : std::pow((x + 0.055F) / 1.055F, 2.4F);
				}
			});

			return table;
		}
	}

	CubemapResource::CubemapResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	// The fixed component selects the cube side, and the signs of u and v follow Vulkan's face
	// layout. Changing a sign here mirrors a face in the painted and panorama fills, and also
	// shifts which texels count as upward in hemisphereIlluminanceFactor. An index above 5 is
	// treated as face 5.
	std::array< float, 3 >
	CubemapResource::faceDirection (size_t face, float u, float v) noexcept
	{
		switch ( face )
		{
			case 0 : return {1.0F, -v, -u};
			case 1 : return {-1.0F, -v, u};
			case 2 : return {u, 1.0F, v};
			case 3 : return {u, -1.0F, -v};
			case 4 : return {u, -v, 1.0F};
			default : return {-u, -v, -1.0F};
		}
	}

	// Works on the bits: the sign moves down 16 places, the exponent is rebased from bias 127 to
	// 15 (hence 112), and the top 10 mantissa bits are kept. 1.0 has exponent 127, so it becomes
	// 15 << 10, which is 0x3C00.
	uint16_t
	CubemapResource::toHalf (float value) noexcept
	{
		const auto bits = std::bit_cast< uint32_t >(value);
		const auto sign = static_cast< uint16_t >((bits >> 16) & 0x8000U);
		const auto exponent = (bits >> 23) & 0xFFU;

		// Exponent 143 means 65536 or more, beyond the largest finite half. Infinities and NaN
		// have exponent 255 and land here too, so the result is always finite.
		if ( exponent > 142 )
		{
			return static_cast< uint16_t >(sign | 0x7BFFU);
		}

		// Values under 2^-14, the smallest normal half, become a signed zero; subnormal halves are
		// not produced.
		if ( exponent < 113 )
		{
			return sign;
		}

		return static_cast< uint16_t >(sign | ((exponent - 112) << 10) | ((bits >> 13) & 0x3FFU));
	}

	/* Loads: each opens the declaration phase, fills the faces and closes it with the outcome. */

	bool
	CubemapResource::load ()
	{
		// The && order matters: when the declaration phase cannot be opened, neither the fill nor
		// setLoadSuccess runs. Once it is open, setLoadSuccess receives the outcome whether the
		// fill worked or not. The one-line loads below follow the same pattern.
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillDefault());
	}

	bool
	CubemapResource::load (const std::filesystem::path & filepath)
	{
		if ( filepath.extension() == ".json" )
		{
			return ResourceTrait::load(filepath);
		}

		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillFromImageFile(filepath));
	}

	bool
	CubemapResource::load (const Json::Value & data)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillFromDescription(data));
	}

	bool
	CubemapResource::load (const Pixmap8 & pixmap)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillPacked(pixmap));
	}

	bool
	CubemapResource::load (const CubemapPixmaps & faces)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillFaces(faces));
	}

	bool
	CubemapResource::load (const Color & colour, uint32_t size)
	{
		// Past this point each exit goes through setLoadSuccess, so a failure on one face still
		// closes the phase that was opened.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		for ( size_t index = 0; index < m_faces.size(); ++index )
		{
			if ( !m_faces[index].initialize(size, size, ChannelMode::RGBA) )
			{
				TraceError{CubemapTag} << "Unable to initialize the pixmap for face #" << index << " !";

				return this->setLoadSuccess(false);
			}

			if ( !m_faces[index].fill(colour) )
			{
				TraceError{CubemapTag} << "Unable to fill the pixmap for face #" << index << " !";

				return this->setLoadSuccess(false);
			}
		}

		return this->setLoadSuccess(true);
	}

	bool
	CubemapResource::load (uint32_t size, const std::function< Color (const std::array< float, 3 > &) > & colourOf)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillFromDirections(size, colourOf));
	}

	bool
	CubemapResource::loadHDR (uint32_t faceSize, std::array< std::vector< uint16_t >, 6 > faces)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Widened to 64 bits before multiplying, since a side of 65536 would already overflow a
		// 32-bit product. The 4 counts the RGBA components of a texel.
		const auto expected = static_cast< uint64_t >(faceSize) * faceSize * 4;

		for ( const auto & face : faces )
		{
			// A side of 0 needs its own test: six empty vectors would otherwise match the expected
			// count of 0. The members are written only after all six faces have passed, so a
			// refusal leaves them as they were.
			if ( faceSize == 0 || face.size() != expected )
			{
				TraceError{CubemapTag} << "Unable to load the HDR cubemap resource '" << this->name() << "': each face must hold " << expected << " half floats !";

				return this->setLoadSuccess(false);
			}
		}

		m_hdrFaces = std::move(faces);
		m_faceSize = faceSize;
		m_isHDR = true;

		return this->setLoadSuccess(true);
	}

	bool
	CubemapResource::loadEquirectangular (const Pixmap8 & source, uint32_t faceSize)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillEquirectangular(source, faceSize));
	}

	bool
	CubemapResource::loadEquirectangularHDR (const PixmapF & source, uint32_t faceSize)
	{
		return this->initializeEnqueuing(false) && this->setLoadSuccess(this->fillEquirectangularHDR(source, faceSize));
	}

	/* Filling the faces. */

	bool
	CubemapResource::validateFace (size_t index)
	{
		if ( !TextureResource::Abstract::validatePixmap(ClassId, this->name(), m_faces[index]) )
		{
			TraceError{CubemapTag} << "Unable to use the pixmap #" << index << " for face '" << CubemapFaceNames[index] << "' to create a cubemap !";

			return false;
		}

		return true;
	}

	bool
	CubemapResource::checkCube ()
	{
		const auto & first = m_faces[0];

		// Face 0 is compared with itself too, which costs nothing and lets the validity and
		// squareness tests cover it.
		for ( const auto & face : m_faces )
		{
			if ( !face.isValid() || face.width() != face.height() || face.width() != first.width() || face.channelMode() != first.channelMode() )
			{
				TraceError{CubemapTag} << "Unable to load the cubemap resource '" << this->name() << "': the six faces must be valid squares of one size and channel count !";

				return false;
			}
		}

		return true;
	}

	bool
	CubemapResource::fillDefault ()
	{
		// Maps height to gradient position: straight up (y = 1) gives 0, the horizon gives 0.5 and
		// straight down gives 1.
		return this->fillFromDirections(DefaultFaceSize, [] (const std::array< float, 3 > & direction) {
			return sunsetColour(std::clamp((1.0F - direction[1]) * 0.5F, 0.0F, 1.0F));
		});
	}

	bool
	CubemapResource::fillFromDirections (uint32_t size, const std::function< Color (const std::array< float, 3 > &) > & colourOf)
	{
		// A zero side is refused before texelDirection can divide by it.
		if ( size == 0 )
		{
			TraceError{CubemapTag} << "Unable to paint the cubemap '" << this->name() << "' with faces of no texel !";

			return false;
		}

		for ( size_t index = 0; index < m_faces.size(); ++index )
		{
			auto & face = m_faces[index];

			if ( !face.initialize(size, size, ChannelMode::RGBA) )
			{
				TraceError{CubemapTag} << "Unable to initialize the pixmap for face #" << index << " of the cubemap '" << this->name() << "' !";

				return false;
			}

			for ( uint32_t row = 0; row < size; ++row )
			{
				for ( uint32_t column = 0; column < size; ++column )
				{
					face.setPixel(column, row, colourOf(texelDirection(index, column, row, size)));
				}
			}
		}

		return true;
	}

	bool
	CubemapResource::fillPacked (const Pixmap8 & pixmap)
	{
		if ( !pixmap.isValid() )
		{
			TraceError{CubemapTag} << "Unable to use this pixmap to create a cubemap !";

			return false;
		}

		// Cells come out square only when a third of the width equals half of the height, as in
		// 1536 × 1024, which gives 512 × 512. Integer division ignores leftover pixels: a width of
		// 1000 gives columns of 333.
		const auto columnWidth = pixmap.width() / 3;
		const auto rowHeight = pixmap.height() / 2;

		for ( uint32_t index = 0; index < 6; ++index )
		{
			// index / 2 picks the column (the axis) and index % 2 the row (its sign). Face 3,
			// which is -Y, comes from column 1 of the lower row.
			const Base::Math::Space2D::AARectangle< uint32_t > area{(index / 2) * columnWidth, rowHeight * (index % 2), (index / 2 + 1) * columnWidth, rowHeight * (index % 2) + rowHeight};
			Pixmap8 face;

			if ( !Base::PixelFactory::Processor< uint8_t >::crop(pixmap, area, face) )
			{
				// A failed crop leaves an empty pixmap, so the refusal and its message come from
				// validateFace below.
				face = Pixmap8{};
			}

			m_faces[index] = std::move(face);

			if ( !this->validateFace(index) )
			{
				return false;
			}
		}

		return this->checkCube();
	}

	bool
	CubemapResource::fillFaces (const CubemapPixmaps & faces)
	{
		for ( size_t index = 0; index < faces.size(); ++index )
		{
			// Copies the face, so the caller's pixmaps stay untouched by the validation that
			// follows.
			m_faces[index] = faces[index];

			if ( !this->validateFace(index) )
			{
				return false;
			}
		}

		return this->checkCube();
	}

	bool
	CubemapResource::fillEquirectangular (const Pixmap8 & source, uint32_t faceSize)
	{
		if ( !source.isValid() )
		{
			TraceError{CubemapTag} << "Unable to use this equirectangular pixmap to create a cubemap !";

			return false;
		}

		for ( size_t index = 0; index < m_faces.size(); ++index )
		{
			auto & face = m_faces[index];

			if ( faceSize == 0 || !face.initialize(faceSize, faceSize, ChannelMode::RGBA) )
			{
				TraceError{CubemapTag} << "Unable to initialize the pixmap for face #" << index << " !";

				return false;
			}

			for ( uint32_t row = 0; row < faceSize; ++row )
			{
				for ( uint32_t column = 0; column < faceSize; ++column )
				{
					const auto direction = texelDirection(index, column, row, faceSize);
					// Longitude becomes s and latitude becomes t. +X gives atan2(0, 1) = 0 and so
					// s = 0.5, the middle of the panorama; +Y gives t = 0, its top row. The clamp
					// keeps a y rounded slightly past 1 from turning asin into NaN.
					const auto s = std::atan2(direction[2], direction[0]) / 6.2831855F + 0.5F;
					const auto t = std::asin(std::clamp(direction[1], -1.0F, 1.0F)) / -Pi + 0.5F;

					face.setPixel(column, row, source.linearSample(s, t));
				}
			}

			if ( !this->validateFace(index) )
			{
				return false;
			}
		}

		return true;
	}

	// Makes two passes over the source: the first measures how much light the panorama casts, the
	// second resamples it into faces scaled by the factor found. The factor must be known before
	// any half float is written.
	bool
	CubemapResource::fillEquirectangularHDR (const PixmapF & source, uint32_t faceSize)
	{
		if ( !source.isValid() || source.channelCount() < 3 || faceSize == 0 )
		{
			TraceError{CubemapTag} << "Unable to use this HDR equirectangular pixmap to create a cubemap !";

			return false;
		}

		const auto width = source.width();
		const auto height = source.height();
		const auto channels = source.channelCount();
		const auto & texels = source.data();

		/* Energy: the radiance weighted by solid angle, and the illuminance of the upper hemisphere. */
		double sums[3]{0.0, 0.0, 0.0};
		double solidAngle = 0.0;
		double illuminance = 0.0;

		for ( uint32_t row = 0; row < height; ++row )
		{
			// The elevation of the row's centre, from near +π/2 at the top to near -π/2 at the
			// bottom. For a height of 4, row 0 lies at 0.375π, or 67.5 degrees.
			const auto theta = (0.5 - (static_cast< double >(row) + 0.5) / height) * std::numbers::pi;
			// The solid angle of one texel. The cosine shrinks it towards the poles, where a
			// panorama row covers less of the sphere; without it the sky near the zenith would
			// weigh far too much.
			const auto texelAngle = (std::numbers::pi / height) * (2.0 * std::numbers::pi / width) * std::cos(theta);
			double rowSums[3]{0.0, 0.0, 0.0};

			for ( uint32_t column = 0; column < width; ++column )
			{
				const auto * texel = &texels[(static_cast< size_t >(row) * width + column) * channels];

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					rowSums[channel] += texel[channel];
				}
			}

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				sums[channel] += rowSums[channel] * texelAngle;
			}

			solidAngle += width * texelAngle;

			// Rows above the horizon light an upward surface, in proportion to the cosine of their
			// angle from the vertical, which equals the sine of the elevation.
			if ( std::sin(theta) > 0.0 )
			{
				illuminance += std::sin(theta) * (0.2126 * rowSums[0] + 0.7152 * rowSums[1] + 0.0722 * rowSums[2]) * texelAngle;
			}
		}

		// A black upper half would make the division below meaningless, so the load fails rather
		// than producing infinite texels.
		if ( illuminance <= 0.0 )
		{
			TraceError{CubemapTag} << "The HDR source has no energy in its upper hemisphere, unable to calibrate it !";

			return false;
		}

		// Brings the upper hemisphere to π. A uniform panorama of radiance 2 casts 2π, so its
		// factor is 0.5 and its texels end at 1.
		const auto factor = static_cast< float >(std::numbers::pi / illuminance);
		const auto average = [&] (size_t channel) { return std::clamp(static_cast< float >(factor * sums[channel] / solidAngle), 0.0F, 1.0F); };
		m_hdrAverageColor = {average(0), average(1), average(2), 1.0F};

		/* The faces, sampled bilinearly from the panorama. */
		for ( size_t index = 0; index < m_hdrFaces.size(); ++index )
		{
			auto & face = m_hdrFaces[index];
			face.assign(static_cast< size_t >(faceSize) * faceSize * 4, 0);

			for ( uint32_t row = 0; row < faceSize; ++row )
			{
				for ( uint32_t column = 0; column < faceSize; ++column )
				{
					const auto direction = texelDirection(index, column, row, faceSize);
					auto s = std::atan2(direction[2], direction[0]) / 6.2831855F + 0.5F;
					// Taking the fractional part turns s = 1 into 0, the same longitude. Scaling
					// by width - 1 keeps the position within the texel columns: for a width of
					// 1024, s = 0.5 gives 511.5, an even blend of columns 511 and 512.
					s = (s - std::floor(s)) * static_cast< float >(width - 1);
					const auto t = std::clamp(std::asin(std::clamp(direction[1], -1.0F, 1.0F)) / -Pi + 0.5F, 0.0F, 1.0F) * static_cast< float >(height - 1);

					const auto column0 = std::min(static_cast< uint32_t >(s), width - 1);
					const auto column1 = std::min(column0 + 1, width - 1);
					const auto row0 = std::min(static_cast< uint32_t >(t), height - 1);
					const auto row1 = std::min(row0 + 1, height - 1);
					const auto fractionS = s - std::floor(s);
					const auto fractionT = t - std::floor(t);
					const auto at = [&] (uint32_t x, uint32_t y, size_t channel) { return texels[(static_cast< size_t >(y) * width + x) * channels + channel]; };
					auto * out = &face[(static_cast< size_t >(row) * faceSize + column) * 4];

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const auto top = at(column0, row0, channel) + (at(column1, row0, channel) - at(column0, row0, channel)) * fractionS;
						const auto bottom = at(column0, row1, channel) + (at(column1, row1, channel) - at(column0, row1, channel)) * fractionS;

						// Scales in float before converting, so the half range applies to the
						// calibrated value; results of 65536 or more are held at 65504.
						out[channel] = toHalf((top + (bottom - top) * fractionT) * factor);
					}

					// The half-float encoding of 1.0, an opaque alpha.
					out[3] = 0x3C00;
				}
			}
		}

		m_faceSize = faceSize;
		m_isHDR = true;

		TraceSuccess{CubemapTag} << "HDR cubemap '" << this->name() << "' calibrated (factor: " << factor << ", upper hemisphere -> pi lux at scale 1) and converted to RGBA16F (" << faceSize << "px².";

		return true;
	}

	std::filesystem::path
	CubemapResource::storeFile (const std::string & part, const std::string & format) const
	{
		return this->serviceProvider().primaryServices().fileSystem().getFilepathFromDataDirectories(StoreDirectory, this->name() + "." + part + "." + format);
	}

	bool
	CubemapResource::fillFromImageFile (const std::filesystem::path & filepath)
	{
		Pixmap8 pixmap;

		if ( !Base::PixelFactory::FileIO::read(filepath, pixmap, budgetedOptions(this->serviceProvider())) )
		{
			TraceError{CubemapTag} << "Unable to load the image file '" << filepath << "' !";

			return false;
		}

		const auto ratio = static_cast< float >(pixmap.width()) / static_cast< float >(pixmap.height());

		// The small tolerance accepts panoramas a few pixels off 2:1. A well-formed packed image
		// has a ratio of 1.5, so the two layouts do not collide. A 2048 × 1024 panorama gets faces
		// of 512.
		if ( std::abs(ratio - 2.0F) <= 0.01F )
		{
			return this->fillEquirectangular(pixmap, pixmap.height() / 2);
		}

		return this->fillPacked(pixmap);
	}

	bool
	CubemapResource::fillFromDescription (const Json::Value & data)
	{
		if ( !data.isObject() || !data.isMember("FileFormat") || !data["FileFormat"].isString() )
		{
			TraceError{CubemapTag} << "There is no valid '" << "FileFormat" << "' key in cubemap definition !";

			return false;
		}

		const auto format = data["FileFormat"].asString();
		// A missing key or a value that is not a boolean counts as false, without a message.
		// "Packed" is tested first, so it wins when both layouts are set.
		const auto flag = [&data] (const char * key) { return data.isMember(key) && data[key].isBool() && data[key].asBool(); };

		if ( flag("Packed") )
		{
			const auto path = this->storeFile("Packed", format);
			Pixmap8 pixmap;

			if ( path.empty() )
			{
				return false;
			}

			if ( !Base::PixelFactory::FileIO::read(path, pixmap, budgetedOptions(this->serviceProvider())) )
			{
				TraceError{CubemapTag} << "Unable to read the packed cubemap file '" << path << "' !";

				return false;
			}

			return this->fillPacked(pixmap);
		}

		if ( flag("Equirectangular") )
		{
			const auto path = this->storeFile("Equirectangular", format);

			if ( path.empty() )
			{
				return false;
			}

			// Called after the panorama is read, since the fallback is half its height: 1024 rows
			// give faces of 512. An absent "Size" takes the fallback silently, while 0, a negative
			// number or text also warns.
			const auto faceSizeFor = [this, &data] (uint32_t panoramaHeight) {
				const auto fallback = panoramaHeight / 2;

				if ( !data.isMember("Size") )
				{
					return fallback;
				}

				if ( data["Size"].isUInt() && data["Size"].asUInt() > 0 )
				{
					return data["Size"].asUInt();
				}

				TraceWarning{CubemapTag} << "The key 'Size' of cubemap '" << this->name() << "' must be an integer greater than 0 ! Using " << fallback << ".";

				return fallback;
			};

			if ( format == "hdr" )
			{
				PixmapF panorama;

				if ( !Base::PixelFactory::FileIO::read(path, panorama, budgetedOptions(this->serviceProvider())) )
				{
					TraceError{CubemapTag} << "Unable to read the HDR equirectangular cubemap file '" << path << "' !";

					return false;
				}

				return this->fillEquirectangularHDR(panorama, faceSizeFor(panorama.height()));
			}

			Pixmap8 panorama;

			if ( !Base::PixelFactory::FileIO::read(path, panorama, budgetedOptions(this->serviceProvider())) )
			{
				TraceError{CubemapTag} << "Unable to read the equirectangular cubemap file '" << path << "' !";

				return false;
			}

			return this->fillEquirectangular(panorama, faceSizeFor(panorama.height()));
		}

		// Only the six-file layout is left here, and it reads into the 8-bit m_faces, which cannot
		// carry HDR values.
		if ( format == "hdr" )
		{
			TraceError{CubemapTag} << "HDR cubemaps are only supported through the '" << "Equirectangular" << "' layout !";

			return false;
		}

		for ( size_t index = 0; index < m_faces.size(); ++index )
		{
			const auto path = this->storeFile(CubemapFaceNames[index], format);

			if ( path.empty() )
			{
				return false;
			}

			if ( !Base::PixelFactory::FileIO::read(path, m_faces[index], budgetedOptions(this->serviceProvider())) )
			{
				TraceError{CubemapTag} << "Unable to load plane '" << CubemapFaceNames[index] << "' from file '" << path << "' !";

				return false;
			}

			if ( !this->validateFace(index) )
			{
				return false;
			}
		}

		return this->checkCube();
	}

	/* Queries. */

	const Pixmap8 &
	CubemapResource::data (uint32_t faceIndex) const noexcept
	{
		if ( faceIndex >= m_faces.size() )
		{
			TraceError{CubemapTag} << "Face index overflow !";

			return m_faces[0];
		}

		return m_faces[faceIndex];
	}

	// The span points into m_hdrFaces without owning it, so it must not outlive a release or
	// reload of the faces. It is empty when no HDR faces are held.
	std::span< const uint16_t >
	CubemapResource::hdrFaceData (uint32_t faceIndex) const noexcept
	{
		if ( faceIndex >= m_hdrFaces.size() )
		{
			TraceError{CubemapTag} << "HDR face index overflow !";

			return m_hdrFaces[0];
		}

		return m_hdrFaces[faceIndex];
	}

	uint32_t
	CubemapResource::faceSize () const noexcept
	{
		// HDR cubemaps do not fill m_faces, and a release empties it, so in both cases the width
		// must come from the stored size.
		if ( m_isHDR || m_metadataCached )
		{
			return m_faceSize;
		}

		return m_faces[0].width();
	}

	bool
	CubemapResource::isGrayScale () const noexcept
	{
		if ( m_metadataCached )
		{
			return m_cachedGrayScale;
		}

		return std::ranges::all_of(m_faces, [] (const Pixmap8 & face) { return face.isValid() && face.channelCount() == 1; });
	}

	Color
	CubemapResource::averageColor () const noexcept
	{
		if ( !this->isLoaded() )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		if ( m_isHDR )
		{
			return m_hdrAverageColor;
		}

		if ( m_metadataCached )
		{
			return m_cachedAverageColor;
		}

		float sums[3]{0.0F, 0.0F, 0.0F};

		for ( const auto & face : m_faces )
		{
			const auto colour = face.averageColor();
			// Equal weights are right because the faces share one size; the average is taken on
			// the stored values, without linear decoding.
			sums[0] += colour.red() / 6.0F;
			sums[1] += colour.green() / 6.0F;
			sums[2] += colour.blue() / 6.0F;
		}

		return {std::clamp(sums[0], 0.0F, 1.0F), std::clamp(sums[1], 0.0F, 1.0F), std::clamp(sums[2], 0.0F, 1.0F), 1.0F};
	}

	// Sums luminance × cosine × solid angle over the texels above the horizon, then keeps the
	// result. The cache starts at -1, so a value above 0 means it has been computed.
	float
	CubemapResource::hemisphereIlluminanceFactor () const noexcept
	{
		if ( m_metadataCached || m_cachedIlluminanceFactor > 0.0F )
		{
			return m_cachedIlluminanceFactor;
		}

		if ( m_isHDR )
		{
			// Matches the calibration in fillEquirectangularHDR, which scales the upper hemisphere
			// to π, so no texel needs reading.
			m_cachedIlluminanceFactor = Pi;

			return Pi;
		}

		if ( !this->isLoaded() || !m_faces[0].isValid() )
		{
			// Not cached, so a call made before loading does not prevent the real sum later.
			return Pi;
		}

		const auto & toLinear = sRGBToLinearTable();
		double sum = 0.0;

		// Face 3 is left out: it is -Y, where no direction points upward.
		for ( const size_t index : {0U, 1U, 2U, 4U, 5U} )
		{
			const auto & face = m_faces[index];
			const auto side = face.width();

			if ( side == 0 || !face.isValid() || face.channelCount() < 3 )
			{
				continue;
			}

			// Large faces are sampled sparsely to bound the work, and each sample stands for the
			// texels skipped around it. A side of 2048 gives a step of 4 and a weight of 16; sides
			// below 1024 read each texel.
			const auto step = std::max(side / 512U, 1U);
			const auto weight = static_cast< double >(step) * step;
			const auto channels = face.channelCount();

			for ( uint32_t row = 0; row < face.height(); row += step )
			{
				for ( uint32_t column = 0; column < side; column += step )
				{
					const auto u = 2.0F * (static_cast< float >(column) + 0.5F) / static_cast< float >(side) - 1.0F;
					const auto v = 2.0F * (static_cast< float >(row) + 0.5F) / static_cast< float >(side) - 1.0F;
					const auto d = faceDirection(index, u, v);
					const auto length = std::sqrt(static_cast< double >(d[0]) * d[0] + static_cast< double >(d[1]) * d[1] + static_cast< double >(d[2]) * d[2]);
					const auto up = d[1] / length;

					if ( up <= 0.0 )
					{
						continue;
					}

					const auto * texel = face.row(row) + static_cast< size_t >(column) * channels;
					const auto luminance = 0.2126 * toLinear[texel[0]] + 0.7152 * toLinear[texel[1]] + 0.0722 * toLinear[texel[2]];
					// A texel covers (2 / side)² on a cube of half-side 1. Two of the length
					// factors account for distance and the third for the tilt of the face, so a
					// texel near a corner, at length √3, counts about 5.2 times less than one at
					// the centre.
					const auto texelAngle = 4.0 / (static_cast< double >(side) * side * length * length * length);

					sum += up * luminance * texelAngle * weight;
				}
			}
		}

		// The floor keeps the result above zero, so the test at the top recognises it as computed.
		m_cachedIlluminanceFactor = std::max(static_cast< float >(sum), 0.0001F);

		return m_cachedIlluminanceFactor;
	}

	void
	CubemapResource::extractMetadata () noexcept
	{
		if ( m_metadataCached )
		{
			return;
		}

		// These calls read the live faces, so m_metadataCached must be set last: once it is true,
		// the same queries return the cached fields, which would still hold their initial values.
		m_cachedGrayScale = this->isGrayScale();
		m_cachedAverageColor = this->averageColor();
		m_cachedIlluminanceFactor = this->hemisphereIlluminanceFactor();
		m_faceSize = m_isHDR ? m_faceSize : m_faces[0].width();
		m_metadataCached = true;
	}

	/* Local data. */

	size_t
	CubemapResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(*this);

		for ( const auto & face : m_faces )
		{
			bytes += static_cast< size_t >(face.width()) * face.height() * face.channelCount();
		}

		for ( const auto & face : m_hdrFaces )
		{
			bytes += face.size() * sizeof(uint16_t);
		}

		return bytes;
	}

	void
	CubemapResource::onReleaseLocalData ()
	{
		// Must come before the loops: once the faces are cleared, their size, average colour and
		// illuminance can no longer be computed.
		this->extractMetadata();

		for ( auto & face : m_faces )
		{
			face = Pixmap8{};
		}

		for ( auto & face : m_hdrFaces )
		{
			face = {};
		}
	}

	bool
	CubemapResource::reloadLocalDataFromSource (const Resources::BaseInformation & source)
	{
		// Loads into a separate resource, so a failed read leaves this one's faces and caches
		// unchanged.
		auto temporary = std::make_shared< CubemapResource >(this->serviceProvider(), this->name(), this->flags());
		bool loaded = false;

		if ( source.sourceType() == Resources::SourceType::DirectData )
		{
			loaded = temporary->load(source.data());
		}
		else if ( source.sourceType() == Resources::SourceType::LocalData )
		{
			const auto path = source.dataString();
			loaded = path.has_value() && temporary->load(std::filesystem::path{*path});
		}

		// The kind must match, since m_isHDR is not updated here and decides which set of faces is
		// meaningful.
		if ( !loaded || temporary->isHDR() != m_isHDR )
		{
			return false;
		}

		// Only the texels are taken over; the metadata cached at release stays in use.
		m_faces = std::move(temporary->m_faces);
		m_hdrFaces = std::move(temporary->m_hdrFaces);

		return true;
	}
}
