#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class Image;
	class ImageView;
	class PipelineLayout;
}

namespace Ovl::Tessaline
{
	class ShaderManager;
}

namespace Ovl::Graphics
{
	/** @brief The sea state of the FFT wave simulation: three cascades, the wind, gravity and the whitecaps. */
	struct OceanWaveParameters
	{
		/** @brief Side in metres of the patch of cascade 0, 1, 2 (largest first). */
		float cascadeSizes[3]{512.0F, 64.0F, 8.0F};
		/** @brief Wind speed, m/s; the spectrum uses at least 0.1. */
		float windSpeed{10.0F};
		/** @brief Wind direction in radians, measured like atan2(k.y, k.x). */
		float windDirection{0.0F};
		/** @brief Fetch length in metres; the spectrum uses at least 1. */
		float fetch{100000.0F};
		float gravity{9.81F};
		/** @brief Scale of the horizontal displacement and of its derivatives. */
		float choppiness{1.0F};
		uint32_t seed{1};
		/** @brief Jacobian value under which foam is born. */
		float whitecapThreshold{0.78F};
		/** @brief Gain of foam birth per unit of Jacobian below the threshold. */
		float whitecapSharpness{10.0F};
		/** @brief Time constant of the foam's decay, seconds. */
		float whitecapLifetime{2.5F};
		/** @brief A cascade carries foam only if its longest waves are at least this long, metres. */
		float whitecapMinWavelength{2.0F};
	};

	static_assert(sizeof(OceanWaveParameters) == 52);

	/**
	 * @brief The FFT wave simulation of three 256 × 256 cascades on compute shaders: each update evolves the initial
	 * spectrum to the given time, runs the inverse transforms of eight fields (rows, then columns, through a working
	 * storage buffer) and resolves the displacement, the slopes and the foam into image arrays of three layers that the
	 * ocean surface samples. The
	 * static side holds what the GPU update and its CPU reference share.
	 * @note Not thread-safe: create(), readback(), selfTest() and destroy() from one thread at a time. They submit under
	 * the device's queue lock and wait on their own fence, so the rendering thread may submit meanwhile; recordUpdate()
	 * only records into the caller's command buffer. Messages go under "OceanWaves".
	 */
	class OceanWaves final
	{
		public:

			static constexpr auto TracerTag{"OceanWaves"};

			/** @brief Texels per side of a cascade. */
			static constexpr uint32_t Resolution{256};

			/** @brief The cascades, one image layer each. */
			static constexpr uint32_t CascadeCount{3};

			/** @brief The period, seconds, after which the whole field repeats: every wave frequency is a multiple of 2π over it. */
			static constexpr double RepeatPeriod{3600.0};

			/** @brief The bytes of the push constants of the two compute passes. */
			static constexpr uint32_t PushConstantBytes{64};

			/** @brief The images of the simulation, in creation order. */
			enum class Output : uint8_t
			{
				Spectrum,
				Displacement,
				Slopes,
				Foam,
				PreviousDisplacement
			};

			static constexpr size_t ImageCount{5};

			/** @brief Stores the device and the shader manager; creates nothing. */
			OceanWaves (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept;

			OceanWaves (const OceanWaves &) = delete;
			OceanWaves & operator= (const OceanWaves &) = delete;

			/** @brief destroy(). */
			~OceanWaves ();

			/**
			 * @brief Builds the images, the descriptor set, the two pipelines and uploads the initial spectra; may be called
			 * again (what exists is released first). False (traced) on failure, with everything released.
			 */
			bool create (const OceanWaveParameters & parameters);

			/** @brief Whether create() succeeded and destroy() was not called since. */
			[[nodiscard]]
			bool isCreated () const noexcept;

			/**
			 * @brief Records one update into a begun command buffer that the caller submits: the previous displacement kept,
			 * the spectra evolved into the row transforms, the column transforms resolved (two dispatches). time (seconds, taken modulo RepeatPeriod; negative as 0) and the time
			 * since the previous update (negative as 0). Needs a created simulation; records nothing otherwise.
			 */
			void recordUpdate (const Vulkan::CommandBuffer & commandBuffer, float time, float deltaTime);

			/**
			 * @brief Copies "Displacement" and "Slopes" to the host as floats: 3 layers × 256 rows × 256 columns × 4 channels
			 * each. Blocks until the copy is done; false on failure.
			 */
			bool readback (std::vector< float > & displacement, std::vector< float > & slopes) const;

			/**
			 * @brief Runs one update at a time, reads it back and compares each of the eight fields with a CPU transform of the
			 * same spectrum; the report is written in every case. True when every field is within 0.2 % of its peak. Blocks.
			 */
			bool selfTest (float time, std::string & report);

			/** @brief Releases every GPU object; the next update fills the previous displacement again. */
			void destroy () noexcept;

			/** @brief The parameters of the last create(). */
			[[nodiscard]] const OceanWaveParameters & parameters () const noexcept { return m_parameters; }

			/** @brief An image and its 2D array view over the three cascades; null before create(). */
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & image (Output output) const noexcept { return m_images[static_cast< size_t >(output)]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & view (Output output) const noexcept { return m_views[static_cast< size_t >(output)]; }

			/** @brief The foam format word, "r16f" or "rgba16f", chosen by create(). */
			[[nodiscard]] const std::string & foamFormat () const noexcept { return m_foamFormat; }

			/**
			 * @brief The initial amplitudes h0(k) of one cascade (JONSWAP spectrum, directional spreading, seeded Gaussian
			 * noise), row-major with rows along ky and columns along kx in the FFT's order; 65536 entries, all zero for a
			 * cascade above 2. Each cascade keeps only its band of wave numbers.
			 */
			static void buildInitialSpectrum (const OceanWaveParameters & parameters, unsigned cascade, std::vector< std::complex< float > > & out);

			/**
			 * @brief The angular frequency of a deep-water wave of wave number k, sqrt(g · k), moved to the nearest multiple of
			 * 2π / RepeatPeriod, so that the field at time t and at t + RepeatPeriod is the same and the simulation time can
			 * wrap at RepeatPeriod without a jump. Never 0 for k > 0.
			 */
			[[nodiscard]]
			static double angularFrequency (double waveNumber, double gravity) noexcept;

			/**
			 * @brief The height spectrum at a time: h(k, t) = h0(k) e^{iωt} + conj(h0(-k)) e^{-iωt}, with ω of angularFrequency();
			 * its unnormalised inverse transform is the height field. From a spectrum of 65536 entries; empty otherwise.
			 */
			[[nodiscard]]
			static std::vector< std::complex< double > > heightSpectrumAt (const std::vector< std::complex< float > > & initial, float cascadeSize, float gravity, double time);

			/**
			 * @brief The largest |signed index| of a row or column of a 256 × 256 spectrum that holds a nonzero amplitude; -1
			 * when every amplitude is zero or the size is not 65536. The update neither evolves nor transforms the rows and
			 * columns past it: each cascade keeps a band of wave numbers, the others are nil.
			 */
			[[nodiscard]]
			static int bandExtent (const std::vector< std::complex< float > > & spectrum) noexcept;

			/**
			 * @brief How many work groups of the row transforms hold rows of a band of that extent (bandExtent()): 0 for -1,
			 * every group once the band reaches the Nyquist row. The row pass dispatches only those, for the three cascades.
			 */
			[[nodiscard]]
			static uint32_t rowGroupsInBand (int extent) noexcept;

			/** @brief Which cascades carry foam: those whose longest waves (the patch for cascade 0, a sixth of it above) reach the minimum wavelength. */
			[[nodiscard]]
			static std::array< float, 4 > whitecapCascades (const OceanWaveParameters & parameters) noexcept;

			/** @brief The unnormalised inverse 2D transform (positive exponent) of a 256 × 256 row-major field, in place: rows, then columns. */
			static void inverseTransform (std::vector< std::complex< double > > & field);

		private:

			/* The steps of create(); each false with its message traced. */
			bool createImages ();
			bool createPipelines ();
			bool createDescriptorSet ();

			/* Sends the three spectra (with each cell's frequency index) into "Spectrum", clears the foam; blocks. */
			bool uploadSpectrum ();

			/* Records the copy of the displacement into the previous displacement, with its barriers. */
			void recordKeepPrevious (const Vulkan::CommandBuffer & commandBuffer) const;

			/* Submits a recorded command buffer under the queue lock and waits on a fence of its own. */
			bool submitAndWait (const Vulkan::CommandBuffer & commandBuffer) const;

			std::shared_ptr< Vulkan::Device > m_device;
			Tessaline::ShaderManager & m_shaderManager;
			OceanWaveParameters m_parameters{};
			std::array< std::shared_ptr< Vulkan::Image >, ImageCount > m_images{};
			std::array< std::shared_ptr< Vulkan::ImageView >, ImageCount > m_views{};
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			/* The working fields between the row and the column transforms: both fields of a cell together, 32-bit floats, row after row. */
			std::shared_ptr< Vulkan::Buffer > m_fields;
			std::unique_ptr< Vulkan::DescriptorSet > m_set;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_rowPipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_columnPipeline;
			std::string m_foamFormat{"rgba16f"};
			bool m_previousDisplacementPrimed{false};
			/* The row groups the row pass dispatches, over the three cascades' bands. */
			uint32_t m_rowGroups{0};
	};
}
