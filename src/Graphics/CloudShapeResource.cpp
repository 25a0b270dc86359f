/*
 * Grows a procedural cloud as a 3D grid of two bytes per voxel, a density and a conservative
 * distance, and uploads it as a 3D texture. Every load overload ends in the one taking parameters,
 * which clamps them, grows the grid and keeps it in memory; the upload follows once dependencies
 * are loaded. Growth derives common sizes, places puffs on a dome in sequence, then evaluates each
 * z slice independently. Random draws happen only while placing puffs, so slices can run in
 * parallel with the same result. Lengths are in shape units, where the box spans -1 to 1 across
 * its width.
 */
#include "CloudShapeResource.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Base/Algorithms/WorleyNoise.hpp"
#include "Base/ThreadPool.hpp"
#include "PrimaryServices.hpp"
#include "Renderer.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Tracer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Parameters = CloudShapeResource::Parameters;
		using Noise = Base::Algorithms::WorleyNoise< float >;

		constexpr uint32_t NoisePeriod{64};
		// Surfaces whose distances differ by less than this melt together. One merge lowers the
		// distance by at most 0.08 × 0.25 = 0.02, the same amount growSlice() takes off the coarse
		// distance.
		constexpr float BlendWidth{0.08F};

		struct Vec3
		{
			float x{0.0F};
			float y{0.0F};
			float z{0.0F};
		};

		float
		length (const Vec3 & v) noexcept
		{
			return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
		}

		// A zero vector is returned unchanged, which avoids a division by zero and the NaN it
		// would spread.
		Vec3
		normalized (const Vec3 & v) noexcept
		{
			const auto l = length(v);

			return l > 0.0F ? Vec3{v.x / l, v.y / l, v.z / l} : v;
		}

		struct Puff
		{
			Vec3 centre;
			float radius{0.0F};
		};

		/* The shape's random sequence: lowbias32 over a Weyl step. */
		class Random final
		{
			public:

				// Hashing the seed first keeps close seeds from starting at close states.
				explicit Random (uint32_t seed) noexcept : m_state{Noise::hash(seed ^ 0x9E3779B9U)} { }

				// Keeps the top 24 bits, which a float holds exactly, and divides by 2^24, so the
				// result lies in [0, 1) and never rounds up to 1.
				float
				unit () noexcept
				{
					m_state = Noise::hash(m_state + 0x6D2B79F5U);

					return static_cast< float >(m_state >> 8) * (1.0F / 16777216.0F);
				}

			private:

				uint32_t m_state;
		};

		// Needed before std::clamp, which lets a NaN through because every comparison with it is
		// false.
		float
		finiteOr (float value, float fallback) noexcept
		{
			return std::isfinite(value) ? value : fallback;
		}

		// A ratio of 0.6 over 64 voxels gives 38.4, rounded to 38, then raised to MinSide if that
		// is larger.
		uint32_t
		side (float ratio, uint32_t width) noexcept
		{
			return std::max(static_cast< uint32_t >(std::lround(static_cast< double >(ratio) * width)), CloudShapeResource::MinSide);
		}

		/* The sizes every stage uses, derived from clamped parameters. */
		struct Frame
		{
			uint32_t width;
			uint32_t height;
			uint32_t depth;
			// The edge of a voxel: the width of 2 divided by the voxel count across it.
			float g;
			// Half the box height; hz is half its depth. The half width is 1.
			float hy;
			float hz;
			// The dome's vertical radius; the noise amplitude and the dome puffs scale with it.
			float u;
			float amplitude;
			// The gap kept from the box faces: the soft edge, two voxels and the noise amplitude.
			float margin;
			float rx;
			float rz;
			// The height of the dome's centre. With flatBase 1 it sits on the cut plane, so only
			// the upper half shows; with 0 it is half a radius above.
			float yc;
			float es;

			// True when the whole sphere stays at least the margin away from all six faces.
			[[nodiscard]]
			bool
			fits (const Vec3 & c, float r) const noexcept
			{
				return std::abs(c.x) + r <= 1.0F - margin && std::abs(c.z) + r <= hz - margin && c.y - r >= margin - hy && c.y + r <= hy - margin;
			}
		};

		// Expects clamped parameters. The order matters: the radius needs the half height and edge
		// softness, the amplitude needs the radius, the margin needs the amplitude, and the
		// remaining sizes need the margin.
		Frame
		frameOf (const Parameters & p) noexcept
		{
			Frame f{};
			f.width = p.resolution;
			f.height = side(p.heightRatio, p.resolution);
			f.depth = side(p.depthRatio, p.resolution);
			f.g = 2.0F / static_cast< float >(f.width);
			// Taken from the rounded voxel count rather than from the ratio, so voxels stay cubic.
			f.hy = static_cast< float >(f.height) * f.g / 2.0F;
			f.hz = static_cast< float >(f.depth) * f.g / 2.0F;
			f.es = p.edgeSoftness;
			// With g = 0.03125, hy = 0.5, an edge softness of 0.1 and flatBase 1, this is 2 ×
			// 0.3375 × 0.82, about 0.55. The floor of four voxels covers boxes too flat for their
			// soft edge.
			f.u = std::max(4.0F * f.g, 2.0F * (f.hy - f.es - 2.0F * f.g)) * 0.82F / (1.5F - 0.5F * p.flatBase);
			f.amplitude = p.billowStrength * f.u * 0.25F;
			f.margin = f.es + 2.0F * f.g + f.amplitude;
			// The two-voxel floor keeps the radii positive when the margin uses up the box;
			// growSlice() divides by them.
			f.rx = std::max(2.0F * f.g, 0.84F * (1.0F - f.margin));
			f.rz = std::max(2.0F * f.g, 0.84F * (f.hz - f.margin));
			f.yc = (f.margin - f.hy) + (1.0F - p.flatBase) * 0.5F * f.u;

			return f;
		}

		// Each attempt takes exactly four random draws, whether it succeeds or not. Adding,
		// removing or reordering draws changes the shape that every seed gives.
		std::vector< Puff >
		growPuffs (const Parameters & p, const Frame & f)
		{
			Random random{p.seed};
			std::vector< Puff > puffs;
			puffs.reserve(p.puffCount);

			/* Stage 1: puffs on the dome. */
			const auto repetitions = std::max(1U, p.puffCount / 2);

			// Half the requested puffs go on the dome, at least one: for 9, four tries at a dome
			// puff, with the rest left to the buds.
			for ( uint32_t repetition = 0; repetition < repetitions; ++repetition )
			{
				for ( int attempt = 0; attempt < 6; ++attempt )
				{
					const auto r1 = random.unit();
					const auto r2 = random.unit();
					const auto r3 = random.unit();
					// The vertical component is drawn from [-0.1, 1), so puffs favour the upper
					// dome.
					const auto d = normalized({2.0F * r1 - 1.0F, 1.1F * r2 - 0.1F, 2.0F * r3 - 1.0F});
					const Vec3 centre{0.9F * f.rx * d.x, f.yc + 0.9F * f.u * d.y, 0.9F * f.rz * d.z};
					auto radius = (0.2F + 0.14F * random.unit()) * f.u;

					// Shrinks by a tenth at a time until the puff fits or falls to two voxels. The
					// loop can stop on size alone, hence the second test below.
					while ( !f.fits(centre, radius) && radius > 2.0F * f.g )
					{
						radius *= 0.9F;
					}

					if ( f.fits(centre, radius) )
					{
						puffs.push_back({centre, radius});
						break;
					}
				}
			}

			/* Stage 2: buds, generation by generation. */
			size_t generationStart = 0;

			// The puffs added in one pass are the parents of the next. The result can hold fewer
			// than the requested count, or none.
			while ( puffs.size() < p.puffCount )
			{
				const auto generationEnd = puffs.size();

				for ( size_t parent = generationStart; parent < generationEnd && puffs.size() < p.puffCount; ++parent )
				{
					// A copy rather than a reference, so appending to the vector cannot invalidate
					// it.
					const auto origin = puffs[parent];

					for ( int bud = 0; bud < 3 && puffs.size() < p.puffCount; ++bud )
					{
						for ( int attempt = 0; attempt < 6; ++attempt )
						{
							const auto r1 = random.unit();
							const auto r2 = random.unit();
							const auto r3 = random.unit();
							// The vertical component is at least 0.2 before normalising, so buds
							// always grow upwards.
							const auto d = normalized({2.0F * r1 - 1.0F, 0.2F + 0.8F * r2, 2.0F * r3 - 1.0F});
							// A bud has 0.42 to 0.6 of its parent's radius, so a parent of 0.1
							// gives 0.042 to 0.06. Generations therefore shrink until the
							// two-voxel limit stops them.
							const auto radius = (0.42F + 0.18F * random.unit()) * origin.radius;

							if ( radius < 2.0F * f.g )
							{
								continue;
							}

							// The centre lies inside the parent's surface, so the bud always
							// overlaps it and no piece floats free.
							const Vec3 centre{origin.centre.x + 0.85F * origin.radius * d.x, origin.centre.y + 0.85F * origin.radius * d.y, origin.centre.z + 0.85F * origin.radius * d.z};

							if ( f.fits(centre, radius) )
							{
								puffs.push_back({centre, radius});
								break;
							}
						}
					}
				}

				// A generation that added nothing leaves no new parents; without this exit the
				// loop would never end.
				if ( puffs.size() == generationEnd )
				{
					break;
				}

				generationStart = generationEnd;
			}

			return puffs;
		}

		/* Stage 3 for one z slice. */
		uint64_t
		growSlice (const Parameters & p, const Frame & f, const std::vector< Puff > & puffs, const Noise & noise, uint32_t k, uint8_t * out) noexcept
		{
			uint64_t occupied{0};
			// Noise in [0, 1] moves the surface by at most the amplitude, so beyond this distance
			// the density is already settled and the costly noise can be skipped.
			const auto shell = f.es + f.amplitude;

			for ( uint32_t j = 0; j < f.height; ++j )
			{
				for ( uint32_t i = 0; i < f.width; ++i )
				{
					// The centre of the voxel: with 64 voxels across, index 0 lies at -0.984375.
					const Vec3 q{(static_cast< float >(i) + 0.5F) * f.g - 1.0F, (static_cast< float >(j) + 0.5F) * f.g - f.hy, (static_cast< float >(k) + 0.5F) * f.g - f.hz};

					/* 1. The dome. */
					const Vec3 e{q.x / f.rx, (q.y - f.yc) / f.u, q.z / f.rz};
					const Vec3 ff{q.x / (f.rx * f.rx), (q.y - f.yc) / (f.u * f.u), q.z / (f.rz * f.rz)};
					const auto k0 = length(e);
					// The lower bound keeps the division finite at the dome's centre, where this
					// length is zero.
					const auto k1 = std::max(1.0e-6F, length(ff));
					// An ellipsoid distance estimate, negative inside. It is exact for a sphere:
					// with radius 0.5 and a point 0.7 from the centre, 1.4 × 0.4 / 2.8 = 0.2.
					auto distance = k0 * (k0 - 1.0F) / k1;
					// Scaling by the smallest radius never overestimates the distance from outside
					// the dome.
					auto coarse = (k0 - 1.0F) * std::min({f.rx, f.u, f.rz});

					/* 2. The puffs, smoothly merged. */
					for ( const auto & puff : puffs )
					{
						const auto s = length({puff.centre.x - q.x, puff.centre.y - q.y, puff.centre.z - q.z}) - puff.radius;
						// 1 where both surfaces are equally far, 0 once they differ by BlendWidth
						// or more.
						const auto h = std::max(BlendWidth - std::abs(distance - s), 0.0F) / BlendWidth;
						distance = std::min(s, distance) - h * h * BlendWidth * 0.25F;
						coarse = std::min(s, coarse);
					}

					/* 3. The flat base. */
					const auto floor = (f.margin - f.hy) - q.y;
					// The maximum intersects the cloud with the half-space above the cut plane,
					// since the floor term is positive below it.
					const auto shape = std::max(floor, distance);

					/* 4. The density, noise only in the shell. */
					uint8_t density{0};

					if ( shape < -shell )
					{
						density = 255;
					}
					else if ( shape <= shell )
					{
						const auto n = [&noise, &q] (float scale) {
							return noise.generate(scale * q.x, scale * q.y, scale * q.z);
						};
						// Three octaves of inverted noise; dividing by the sum of the weights,
						// 1.75, brings the mix back to the noise's own range.
						const auto b = ((1.0F - n(3.0F)) + 0.5F * (1.0F - n(6.0F)) + 0.25F * (1.0F - n(12.0F))) / 1.75F;
						// With amplitude and softness both 0.1, shape 0 and b 0.75, t is 0.05 /
						// 0.1 = 0.5, half density.
						const auto t = (2.0F * f.amplitude * (b - 0.5F) - shape) / f.es;
						density = t < 0.0F ? 0 : static_cast< uint8_t >(std::lround(std::min(t, 1.0F) * 255.0F));
					}

					/* 5. The conservative distance. */
					const auto reach = std::clamp(2.0F * (std::max(floor, coarse - 0.02F) - f.amplitude), 0.0F, 1.0F);
					// Two bytes per voxel, x fastest, then y; the pointer already starts at this
					// slice.
					auto * voxel = out + 2 * (static_cast< size_t >(i) + static_cast< size_t >(f.width) * j);
					voxel[0] = density;
					// Rounding down keeps the stored value from exceeding the computed one: 0.3
					// gives 76.5, stored as 76.
					voxel[1] = static_cast< uint8_t >(std::floor(reach * 255.0F));
					occupied += density != 0 ? 1 : 0;
				}
			}

			static_cast< void >(p);

			return occupied;
		}
	}

	CloudShapeResource::~CloudShapeResource ()
	{
		this->destroyFromHardware();
	}

	// Everything derived later relies on these ranges; applying it twice changes nothing.
	CloudShapeResource::Parameters
	CloudShapeResource::clamped (const Parameters & parameters) noexcept
	{
		const Parameters defaults;
		Parameters p = parameters;
		p.resolution = std::clamp(p.resolution, MinResolution, MaxResolution);
		p.heightRatio = std::clamp(finiteOr(p.heightRatio, defaults.heightRatio), 0.1F, 1.0F);
		p.depthRatio = std::clamp(finiteOr(p.depthRatio, defaults.depthRatio), 0.1F, 1.0F);
		p.puffCount = std::clamp(p.puffCount, 1U, MaxPuffs);
		p.billowStrength = std::clamp(finiteOr(p.billowStrength, defaults.billowStrength), 0.0F, 1.0F);
		p.flatBase = std::clamp(finiteOr(p.flatBase, defaults.flatBase), 0.0F, 1.0F);
		// The lower bound, one voxel width, is applied last and wins. It also keeps the softness
		// above zero, and growSlice() divides by it.
		p.edgeSoftness = std::max(2.0F / static_cast< float >(p.resolution), std::min(finiteOr(p.edgeSoftness, defaults.edgeSoftness), 0.5F));

		return p;
	}

	// Uses the rounded voxel counts, so the proportions match the grid itself: 64 by 32 voxels
	// gives a half height of 0.5.
	std::array< float, 3 >
	CloudShapeResource::proportionsOf (const Parameters & parameters) noexcept
	{
		const auto frame = frameOf(clamped(parameters));

		return {1.0F, frame.hy, frame.hz};
	}

	// Uses the parameters as given, without clamping, so raw and clamped sets can get different
	// names.
	std::string
	CloudShapeResource::resourceName (const Parameters & p)
	{
		std::ostringstream name;
		name << "CloudShape+s" << p.seed << "+r" << p.resolution << "+h" << p.heightRatio << "+d" << p.depthRatio << "+p" << p.puffCount <<
			"+b" << p.billowStrength << "+f" << p.flatBase << "+e" << p.edgeSoftness;

		return name.str();
	}

	// A null pool grows the slices one after another with the same result. The lambda captures
	// locals by reference, so the parallel loop must finish before this function goes on.
	CloudShapeResource::Grown
	CloudShapeResource::grow (const Parameters & parameters, Base::ThreadPool * pool)
	{
		const auto p = clamped(parameters);
		const auto frame = frameOf(p);
		const auto puffs = growPuffs(p, frame);
		const Noise noise{Noise::hash(p.seed), static_cast< int32_t >(NoisePeriod)};

		Grown grown;
		grown.width = frame.width;
		grown.height = frame.height;
		grown.depth = frame.depth;
		grown.puffCount = static_cast< uint32_t >(puffs.size());
		grown.voxels.resize(2 * static_cast< size_t >(frame.width) * frame.height * frame.depth);

		// One counter per slice, so that threads never write to the same one; they are summed
		// afterwards.
		std::vector< uint64_t > occupied(frame.depth, 0);
		const auto slice = [&] (uint32_t k) {
			occupied[k] = growSlice(p, frame, puffs, noise, k, grown.voxels.data() + 2 * static_cast< size_t >(frame.width) * frame.height * k);
		};

		if ( pool != nullptr )
		{
			pool->parallelFor(0U, frame.depth, slice);
		}
		else
		{
			for ( uint32_t k = 0; k < frame.depth; ++k )
			{
				slice(k);
			}
		}

		for ( const auto count : occupied )
		{
			grown.occupiedVoxels += count;
		}

		return grown;
	}

	bool
	CloudShapeResource::load ()
	{
		return this->load(Parameters{});
	}

	// A missing key or a value of the wrong type, such as 2.5 for Resolution, keeps its default,
	// and data that is not an object loads all the defaults.
	bool
	CloudShapeResource::load (const Json::Value & data)
	{
		Parameters parameters;

		if ( data.isObject() )
		{
			const auto readUnsigned = [&data] (const char * key, uint32_t & value) {
				if ( data.isMember(key) && data[key].isUInt() )
				{
					value = data[key].asUInt();
				}
			};
			const auto readFloat = [&data] (const char * key, float & value) {
				if ( data.isMember(key) && data[key].isNumeric() && !data[key].isBool() )
				{
					value = data[key].asFloat();
				}
			};

			readUnsigned("Seed", parameters.seed);
			readUnsigned("Resolution", parameters.resolution);
			readUnsigned("PuffCount", parameters.puffCount);
			readFloat("HeightRatio", parameters.heightRatio);
			readFloat("DepthRatio", parameters.depthRatio);
			readFloat("BillowStrength", parameters.billowStrength);
			readFloat("FlatBase", parameters.flatBase);
			readFloat("EdgeSoftness", parameters.edgeSoftness);
		}

		return this->load(parameters);
	}

	// Keeps the voxels in memory because the upload happens later, in onDependenciesLoaded().
	bool
	CloudShapeResource::load (const Parameters & parameters)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_parameters = clamped(parameters);
		m_proportions = proportionsOf(m_parameters);

		auto pool = this->serviceProvider().primaryServices().threadPool();
		auto grown = grow(m_parameters, pool.get());

		m_voxels = std::move(grown.voxels);
		m_width = grown.width;
		m_height = grown.height;
		m_depth = grown.depth;
		// Multiplied in double so that the voxel count cannot overflow 32 bits.
		m_occupancy = static_cast< float >(static_cast< double >(grown.occupiedVoxels) / (static_cast< double >(m_width) * m_height * m_depth));

		if ( grown.occupiedVoxels == 0 )
		{
			TraceError{ClassId} << "Unable to grow the cloud shape '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		TraceInfo{ClassId} << "Cloud shape '" << this->name() << "' grown: a dome and " << grown.puffCount << " buds, " << m_width << "x" << m_height << "x" << m_depth <<
			" voxels, " << 100.0F * m_occupancy << "% occupied.";

		return this->setLoadSuccess(true);
	}

	// Returns early when the resource already exists, so a repeated call does not upload it twice.
	bool
	CloudShapeResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		auto * renderer = this->serviceProvider().graphicsRenderer();

		if ( renderer == nullptr || !this->createOnHardware(*renderer) )
		{
			TraceError{ClassId} << "Unable to create the cloud shape '" << this->name() << "' on the GPU !";

			return false;
		}

		return true;
	}

	bool
	CloudShapeResource::createOnHardware (Renderer & renderer)
	{
		if ( m_voxels.empty() )
		{
			TraceError{ClassId} << "No voxel grid to upload !";

			return false;
		}

		const auto largest = std::max({m_width, m_height, m_depth});
		// A full mip chain: a largest side of 64 gives 6 + 1 = 7 levels, down to a single voxel.
		const auto levels = static_cast< uint32_t >(std::floor(std::log2(static_cast< double >(largest)))) + 1;

		// The two channels follow the voxel bytes, red the density and green the distance, read as
		// values from 0 to 1.
		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_3D, VK_FORMAT_R8G8_UNORM, VkExtent3D{m_width, m_height, m_depth},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, levels);

		if ( !m_image->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create the 3D image !";
			m_image.reset();

			return false;
		}

		if ( !m_image->writeData(renderer.transferManager(), Vulkan::MemoryRegion{m_voxels.data(), 0, m_voxels.size()}) )
		{
			TraceError{ClassId} << "Unable to upload the voxel grid !";
			m_image->destroyFromHardware();
			m_image.reset();

			return false;
		}

		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_3D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1});

		if ( !m_imageView->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create the 3D image view !";
			m_imageView.reset();

			return false;
		}

		// Clamping stops filtering at one face from picking up the opposite one, and the high
		// maximum LOD leaves every mip level reachable.
		m_sampler = renderer.getSampler("CloudShape", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.compareEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1000.0F;
			createInfo.mipLodBias = 0.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get the cloud shape sampler !";

			return false;
		}

		return true;
	}

	void
	CloudShapeResource::destroyFromHardware () noexcept
	{
		this->destroy();
	}
}
