#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "Base/Logging.hpp"
#include "Base/Math/Space2D/AARectangle.hpp"
#include "Base/PortableRandom.hpp"
#include "Base/Randomizer.hpp"
#include "Color.hpp"

namespace Ovl::Base::PixelFactory
{
	/** @brief Interleaved channel layout; the value is the number of elements per pixel. */
	enum class ChannelMode : uint8_t
	{
		Grayscale = 1,
		GrayscaleAlpha = 2,
		RGB = 3,
		RGBA = 4
	};

	/* GCC 12 reports a scoped enumerator as shadowing the colour constant of the same name (Color.hpp): it cannot. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
	/** @brief A channel position inside a pixel. */
	enum class Channel : uint8_t
	{
		Red = 0,
		Green = 1,
		Blue = 2,
		Alpha = 3
	};
#pragma GCC diagnostic pop

	/** @brief Element types a pixmap can hold. */
	template< typename data_t >
	concept PixelElement = std::is_same_v< data_t, uint8_t > || std::is_same_v< data_t, float >;

	namespace Internal
	{
		/** @brief The opaque alpha of an element type: 255 or 1.0. */
		template< PixelElement data_t >
		inline constexpr data_t OpaqueElement = std::is_same_v< data_t, uint8_t > ? data_t(255) : data_t(1);

		/** @brief A colour component as an element: bytes are clamped, × 255, + 0.5 and truncated; floats are kept. */
		template< PixelElement data_t >
		[[nodiscard]]
		constexpr data_t
		toElement (float component) noexcept
		{
			if constexpr ( std::is_same_v< data_t, uint8_t > )
			{
				return static_cast< uint8_t >(Color< float >::clampUnit(component) * 255.0F + 0.5F);
			}
			else
			{
				return component;
			}
		}

		/** @brief An element as a colour component: bytes ÷ 255, floats as they are. */
		template< PixelElement data_t >
		[[nodiscard]]
		constexpr float
		toComponent (data_t element) noexcept
		{
			if constexpr ( std::is_same_v< data_t, uint8_t > )
			{
				return static_cast< float >(element) / 255.0F;
			}
			else
			{
				return element;
			}
		}
	}

	/**
	 * @brief A CPU image: width × height pixels of 1 to 4 interleaved channels, row 0 at the top, no padding.
	 * @note A plain value with no lock: one writer at a time. The byte instance has every member;
	 * the float instance the sizing, setPixel, fillChannel and the accessors.
	 */
	template< PixelElement data_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< dimension_t, uint32_t >)
	class Pixmap final
	{
		public:

			/** @brief Encodings of an image held in memory. */
			enum class Format : uint8_t
			{
				None = 0,
				Targa = 1,
				PNG = 2,
				Jpeg = 3,
				WebP = 4
			};

			using Area = Math::Space2D::AARectangle< dimension_t >;

			static constexpr auto ClassId{"PixelFactory::Pixmap"};
			static constexpr uint64_t MaxElements{uint64_t{1} << 32};

			/** @brief The empty pixmap: 0 × 0 RGB, no elements. */
			Pixmap () noexcept = default;

			/**
			 * @brief A zeroed pixmap with opaque alpha, everything marked updated.
			 * @note A refused size (element count of 2^32 or more) logs and leaves the empty pixmap;
			 * a zero dimension gives an invalid pixmap without a message.
			 */
			Pixmap (dimension_t width, dimension_t height, ChannelMode channelMode)
			{
				if ( !elementCountFits(width, height, channelMode) )
				{
					return;
				}

				m_width = width;
				m_height = height;
				m_channelMode = channelMode;
				m_data.resize(countOf(width, height, channelMode));

				this->fillOpaqueAlpha();
			}

			/** @brief A pixmap filled with one colour (byte instance). A refused size leaves the empty pixmap. */
			Pixmap (dimension_t width, dimension_t height, ChannelMode channelMode, const Color< float > & color)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !elementCountFits(width, height, channelMode) )
				{
					return;
				}

				m_width = width;
				m_height = height;
				m_channelMode = channelMode;
				m_data.resize(countOf(width, height, channelMode));

				this->fill(color);
			}

			/**
			 * @brief Resizes the pixmap; kept elements keep their values, new ones are zero, alpha becomes opaque.
			 * @return False without change for a zero dimension; false with the empty pixmap for a refused size.
			 */
			bool
			initialize (dimension_t width, dimension_t height, ChannelMode channelMode)
			{
				if ( width == 0 || height == 0 )
				{
					return false;
				}

				if ( !elementCountFits(width, height, channelMode) )
				{
					this->clear();

					return false;
				}

				m_width = width;
				m_height = height;
				m_channelMode = channelMode;
				m_data.resize(countOf(width, height, channelMode));

				if ( channelMode == ChannelMode::RGBA || channelMode == ChannelMode::GrayscaleAlpha )
				{
					return this->fillOpaqueAlpha();
				}

				return true;
			}

			/**
			 * @brief Takes a copy of exactly width × height × channels bytes as the elements (byte instance).
			 * @return False without change for a zero dimension; false with the empty pixmap for a refused size or a span of another length.
			 */
			bool
			initialize (dimension_t width, dimension_t height, ChannelMode channelMode, std::span< const uint8_t > bytes)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				return this->takeElements(width, height, channelMode, bytes.size(), [this, bytes] { m_data.assign(bytes.begin(), bytes.end()); });
			}

			/**
			 * @brief Takes exactly width × height × channels elements as the pixels, without a copy.
			 * @return False without change for a zero dimension; false with the empty pixmap for a refused size or a vector of another length.
			 */
			bool
			initialize (dimension_t width, dimension_t height, ChannelMode channelMode, std::vector< data_t > && elements)
			{
				return this->takeElements(width, height, channelMode, elements.size(), [this, &elements] { m_data = std::move(elements); });
			}

			/** @brief True when width × height × channels is below 2^32; otherwise logs the refusal. Any thread. */
			[[nodiscard]]
			static bool
			elementCountFits (dimension_t width, dimension_t height, ChannelMode channelMode) noexcept
			{
				const auto channels = static_cast< uint64_t >(channelMode);

				/* width × height fits in 64 bits, and below 2^32 pixels the channel factor cannot overflow. */
				const auto pixels = static_cast< uint64_t >(width) * static_cast< uint64_t >(height);

				if ( pixels < MaxElements && pixels * channels < MaxElements )
				{
					return true;
				}

				Logging::log(Severity::Error, ClassId,
					"Pixmap : " + std::to_string(width) + "x" + std::to_string(height) + " with " + std::to_string(channels) +
					" channels exceeds the 4294967295 elements a pixmap can address, refused !");

				return false;
			}

			/** @brief Returns to the empty state. */
			void
			clear () noexcept
			{
				m_width = 0;
				m_height = 0;
				m_channelMode = ChannelMode::RGB;
				m_data.clear();
				m_data.shrink_to_fit();
				this->resetUpdatedArea();
			}

			/** @brief Writes a colour into the pixel at a pixel index (unchecked: below width × height) and grows the updated area. */
			void
			setPixel (size_t pixelIndex, const Color< float > & color) noexcept
			{
				auto * pixel = m_data.data() + pixelIndex * this->channelCount();

				switch ( m_channelMode )
				{
					case ChannelMode::Grayscale :
						pixel[0] = Internal::toElement< data_t >(color.luminance(GrayscaleConversionMode::Average));
						break;

					case ChannelMode::GrayscaleAlpha :
						pixel[0] = Internal::toElement< data_t >(color.luminance(GrayscaleConversionMode::Average));
						pixel[1] = Internal::toElement< data_t >(color.alpha());
						break;

					case ChannelMode::RGB :
						pixel[0] = Internal::toElement< data_t >(color.red());
						pixel[1] = Internal::toElement< data_t >(color.green());
						pixel[2] = Internal::toElement< data_t >(color.blue());
						break;

					case ChannelMode::RGBA :
						pixel[0] = Internal::toElement< data_t >(color.red());
						pixel[1] = Internal::toElement< data_t >(color.green());
						pixel[2] = Internal::toElement< data_t >(color.blue());
						pixel[3] = Internal::toElement< data_t >(color.alpha());
						break;
				}

				this->markPixelUpdated(pixelIndex);
			}

			/** @brief Writes a colour at (x, y) (unchecked). */
			void
			setPixel (dimension_t x, dimension_t y, const Color< float > & color) noexcept
			{
				this->setPixel(static_cast< size_t >(y) * m_width + x, color);
			}

			/** @brief Reads the pixel at a pixel index (unchecked) as a colour: grey expands, missing alpha is opaque, values are clamped to [0, 1]. */
			[[nodiscard]]
			Color< float >
			pixel (size_t pixelIndex) const noexcept
			{
				const auto * element = m_data.data() + pixelIndex * this->channelCount();
				const auto component = [element] (size_t position) { return Internal::toComponent< data_t >(element[position]); };

				switch ( m_channelMode )
				{
					case ChannelMode::Grayscale :
						return {component(0), component(0), component(0), 1.0F};

					case ChannelMode::GrayscaleAlpha :
						return {component(0), component(0), component(0), component(1)};

					case ChannelMode::RGB :
						return {component(0), component(1), component(2), 1.0F};

					case ChannelMode::RGBA :
						return {component(0), component(1), component(2), component(3)};
				}

				return Black;
			}

			/** @brief Reads the pixel at (x, y) (unchecked) as a colour. */
			[[nodiscard]]
			Color< float >
			pixel (dimension_t x, dimension_t y) const noexcept
			{
				return this->pixel(static_cast< size_t >(y) * m_width + x);
			}

			/**
			 * @brief Sets one element position of every pixel to a value and marks everything updated.
			 * @return False without change for an invalid pixmap or a position not below the channel count.
			 */
			bool
			fillChannel (Channel channel, data_t value) noexcept
			{
				const auto position = static_cast< size_t >(channel);
				const auto channels = this->channelCount();

				if ( !this->isValid() || position >= channels )
				{
					return false;
				}

				if ( channels == 1 )
				{
					std::fill(m_data.begin(), m_data.end(), value);
				}
				else
				{
					for ( size_t index = position; index < m_data.size(); index += channels )
					{
						m_data[index] = value;
					}
				}

				this->markEverythingUpdated();

				return true;
			}

			/**
			 * @brief Tiles a byte pattern over the colour elements, alpha untouched (byte instance); marks everything updated.
			 * @return False without change for an invalid pixmap or a null or empty pattern.
			 */
			bool
			fill (const uint8_t * pattern, size_t length) noexcept
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !this->isValid() || pattern == nullptr || length == 0 )
				{
					return false;
				}

				switch ( m_channelMode )
				{
					case ChannelMode::Grayscale :
					case ChannelMode::RGB :
						for ( size_t offset = 0; offset < m_data.size(); offset += length )
						{
							std::memcpy(m_data.data() + offset, pattern, std::min(length, m_data.size() - offset));
						}
						break;

					case ChannelMode::GrayscaleAlpha :
					case ChannelMode::RGBA :
					{
						const auto channels = this->channelCount();
						const auto colours = channels - 1;
						size_t cursor = 0;

						for ( size_t index = 0; index < m_data.size(); index += channels )
						{
							for ( size_t element = 0; element < colours; ++element )
							{
								m_data[index + element] = pattern[cursor];

								if ( ++cursor == length )
								{
									cursor = 0;
								}
							}
						}
						break;
					}
				}

				this->markEverythingUpdated();

				return true;
			}

			/** @brief Writes one colour into every pixel and marks everything updated. False for an invalid pixmap. */
			bool
			fill (const Color< float > & color) noexcept
			{
				if ( !this->isValid() )
				{
					return false;
				}

				const auto pixels = this->pixelCount();

				for ( size_t index = 0; index < pixels; ++index )
				{
					this->setPixel(index, color);
				}

				this->markEverythingUpdated();

				return true;
			}

			/**
			 * @brief Fills the colour elements with uniformly random bytes, different on every call; alpha is kept (byte instance).
			 * @param grayscale For RGB and RGBA, one draw per pixel into red, green and blue.
			 * @return False for an invalid pixmap.
			 */
			bool
			noise (bool grayscale) noexcept
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !this->isValid() )
				{
					return false;
				}

				Randomizer< uint32_t > randomizer;
				auto & engine = randomizer.engine();
				const auto draw = [&engine] { return static_cast< uint8_t >(PortableRandom::uniformInteger< uint32_t >(engine, 0, 255)); };
				const auto channels = this->channelCount();

				if ( grayscale && channels >= 3 )
				{
					for ( size_t index = 0; index < m_data.size(); index += channels )
					{
						const auto value = draw();

						m_data[index] = value;
						m_data[index + 1] = value;
						m_data[index + 2] = value;
					}

					this->markEverythingUpdated();

					return true;
				}

				const auto colourElements = this->pixelCount() * (channels >= 3 ? 3 : 1);
				std::vector< uint8_t > pattern(colourElements);

				for ( auto & value : pattern )
				{
					value = draw();
				}

				return this->fill(pattern.data(), pattern.size());
			}

			/**
			 * @brief Fills the colour elements with Perlin noise from freshly seeded generators; alpha is kept (byte instance).
			 * @param scale The noise coordinates span [0, scale] across the pixmap.
			 * @param grayscale For RGB and RGBA, one generator for all three colours instead of one each.
			 * @return False for an invalid pixmap.
			 */
			bool
			perlinNoise (float scale, bool grayscale) noexcept
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !this->isValid() )
				{
					return false;
				}

				Randomizer< uint32_t > randomizer;
				const auto channels = this->channelCount();
				const size_t generatorCount = channels >= 3 && !grayscale ? 3 : 1;
				std::vector< Algorithms::PerlinNoise< float > > generators;
				generators.reserve(generatorCount);

				for ( size_t index = 0; index < generatorCount; ++index )
				{
					generators.emplace_back(PortableRandom::draw32(randomizer.engine()));
				}

				/* A single column or row has no span: it is sampled at coordinate 0. */
				const auto stepX = m_width > 1 ? scale / static_cast< float >(m_width - 1) : 0.0F;
				const auto stepY = m_height > 1 ? scale / static_cast< float >(m_height - 1) : 0.0F;
				const auto toByte = [] (float value) { return static_cast< uint8_t >(static_cast< uint32_t >(value * 256.0F) % 256U); };
				const auto colours = channels >= 3 ? size_t{3} : size_t{1};

				for ( size_t pixel = 0; pixel < this->pixelCount(); ++pixel )
				{
					const auto x = static_cast< float >(pixel % m_width) * stepX;
					const auto y = static_cast< float >(pixel / m_width) * stepY;
					auto * element = m_data.data() + pixel * channels;

					for ( size_t colour = 0; colour < colours; ++colour )
					{
						element[colour] = toByte(generators[generatorCount == 1 ? 0 : colour].generate(x, y, 0.0F));
					}
				}

				this->markEverythingUpdated();

				return true;
			}

			/** @brief The mean colour (alpha ignored, result opaque); opaque black for an invalid pixmap (byte instance). */
			[[nodiscard]]
			Color< float >
			averageColor () const noexcept
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !this->isValid() )
				{
					return Black;
				}

				const auto channels = this->channelCount();
				double sums[3]{0.0, 0.0, 0.0};
				const size_t colours = channels >= 3 ? 3 : 1;

				for ( size_t index = 0; index < m_data.size(); index += channels )
				{
					for ( size_t element = 0; element < colours; ++element )
					{
						sums[element] += m_data[index + element];
					}
				}

				const auto pixels = static_cast< double >(m_width) * static_cast< double >(m_height);
				const auto mean = [pixels] (double sum) { return static_cast< float >(sum * (1.0 / 255.0) / pixels); };

				if ( colours == 1 )
				{
					return {mean(sums[0]), mean(sums[0]), mean(sums[0]), 1.0F};
				}

				return {mean(sums[0]), mean(sums[1]), mean(sums[2]), 1.0F};
			}

			/**
			 * @brief Bilinear sample at normalised coordinates (byte instance).
			 * @note A coordinate outside [0, 1] is replaced by the fractional part of its absolute value. The pixmap must be valid.
			 */
			[[nodiscard]]
			Color< float >
			linearSample (float u, float v) const noexcept
			requires (std::is_same_v< data_t, uint8_t >)
			{
				const auto wrap = [] (float value) {
					if ( value < 0.0F || value > 1.0F )
					{
						const auto magnitude = std::abs(value);

						return magnitude - std::floor(magnitude);
					}

					return value;
				};

				const auto x = static_cast< float >(m_width - 1) * wrap(u);
				const auto y = static_cast< float >(m_height - 1) * wrap(v);
				const auto x0 = static_cast< dimension_t >(std::floor(x));
				const auto x1 = static_cast< dimension_t >(std::ceil(x));
				const auto y0 = static_cast< dimension_t >(std::floor(y));
				const auto y1 = static_cast< dimension_t >(std::ceil(y));

				return Color< float >::bilinearInterpolation(
					this->pixel(x0, y0), this->pixel(x1, y0), this->pixel(x0, y1), this->pixel(x1, y1),
					x - static_cast< float >(x0), y - static_cast< float >(y0));
			}

			/** @brief Marks the whole pixmap as updated. */
			void
			markEverythingUpdated () noexcept
			{
				m_updatedArea = {0, 0, m_width, m_height};
			}

			/** @brief The half-open area of pixels written since the last reset; empty unless left < right and top < bottom. */
			[[nodiscard]]
			const Area &
			updatedArea () const noexcept
			{
				return m_updatedArea;
			}

			/** @brief Empties the updated area. */
			void
			resetUpdatedArea () noexcept
			{
				m_updatedArea = {std::numeric_limits< dimension_t >::max(), std::numeric_limits< dimension_t >::max(), 0, 0};
			}

			/** @brief True when the updated area holds at least one pixel. */
			[[nodiscard]]
			bool
			isUpdated () const noexcept
			{
				return m_updatedArea.left < m_updatedArea.right && m_updatedArea.top < m_updatedArea.bottom;
			}

			[[nodiscard]] dimension_t width () const noexcept { return m_width; }
			[[nodiscard]] dimension_t height () const noexcept { return m_height; }
			[[nodiscard]] ChannelMode channelMode () const noexcept { return m_channelMode; }
			[[nodiscard]] size_t channelCount () const noexcept { return static_cast< size_t >(m_channelMode); }
			[[nodiscard]] size_t pixelCount () const noexcept { return static_cast< size_t >(m_width) * m_height; }
			[[nodiscard]] size_t elementCount () const noexcept { return m_data.size(); }
			[[nodiscard]] size_t bytes () const noexcept { return m_data.size() * sizeof(data_t); }
			[[nodiscard]] size_t rowElementCount () const noexcept { return static_cast< size_t >(m_width) * this->channelCount(); }
			[[nodiscard]] const std::vector< data_t > & data () const noexcept { return m_data; }
			[[nodiscard]] std::vector< data_t > & data () noexcept { return m_data; }

			/** @brief The first element of row y (unchecked). */
			[[nodiscard]] const data_t * row (dimension_t y) const noexcept { return m_data.data() + static_cast< size_t >(y) * this->rowElementCount(); }
			[[nodiscard]] data_t * row (dimension_t y) noexcept { return m_data.data() + static_cast< size_t >(y) * this->rowElementCount(); }

			/** @brief Non-zero width and height and a non-empty element array. */
			[[nodiscard]]
			bool
			isValid () const noexcept
			{
				return m_width > 0 && m_height > 0 && !m_data.empty();
			}

		private:

			/** @brief The common steps of the initialize() overloads that take their elements: the checks, then the assignment. */
			template< typename assign_t >
			bool
			takeElements (dimension_t width, dimension_t height, ChannelMode channelMode, size_t count, assign_t && assign)
			{
				if ( width == 0 || height == 0 )
				{
					return false;
				}

				if ( !elementCountFits(width, height, channelMode) || count != countOf(width, height, channelMode) )
				{
					this->clear();

					return false;
				}

				m_width = width;
				m_height = height;
				m_channelMode = channelMode;
				assign();

				return true;
			}

			[[nodiscard]]
			static size_t
			countOf (dimension_t width, dimension_t height, ChannelMode channelMode) noexcept
			{
				return static_cast< size_t >(width) * height * static_cast< size_t >(channelMode);
			}

			bool
			fillOpaqueAlpha () noexcept
			{
				if ( m_channelMode == ChannelMode::RGBA )
				{
					return this->fillChannel(Channel::Alpha, Internal::OpaqueElement< data_t >);
				}

				if ( m_channelMode == ChannelMode::GrayscaleAlpha )
				{
					/* Position 1 of a grey-alpha pixel is its alpha. */
					return this->fillChannel(Channel::Green, Internal::OpaqueElement< data_t >);
				}

				return true;
			}

			void
			markPixelUpdated (size_t pixelIndex) noexcept
			{
				const auto x = static_cast< dimension_t >(pixelIndex % m_width);
				const auto y = static_cast< dimension_t >(pixelIndex / m_width);

				if ( !this->isUpdated() )
				{
					m_updatedArea = {x, y, x + 1, y + 1};

					return;
				}

				m_updatedArea.left = std::min(m_updatedArea.left, x);
				m_updatedArea.top = std::min(m_updatedArea.top, y);
				m_updatedArea.right = std::max(m_updatedArea.right, x + 1);
				m_updatedArea.bottom = std::max(m_updatedArea.bottom, y + 1);
			}

			dimension_t m_width{0};
			dimension_t m_height{0};
			ChannelMode m_channelMode{ChannelMode::RGB};
			std::vector< data_t > m_data;
			Area m_updatedArea{std::numeric_limits< dimension_t >::max(), std::numeric_limits< dimension_t >::max(), 0, 0};
	};
}
