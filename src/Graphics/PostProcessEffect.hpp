#pragma once

#include <cstdint>

namespace Ovl::Tessaline
{
	class FragmentShader;

	namespace Generator
	{
		class Abstract;
	}
}

namespace Ovl::Graphics
{
	/** @brief The root of every post-process effect: whether it takes part (a new effect does). */
	class PostProcessEffect
	{
		public:

			PostProcessEffect () noexcept = default;
			PostProcessEffect (const PostProcessEffect & copy) = delete;
			PostProcessEffect (PostProcessEffect && other) = delete;
			PostProcessEffect & operator= (const PostProcessEffect & copy) = delete;
			PostProcessEffect & operator= (PostProcessEffect && other) = delete;

			virtual ~PostProcessEffect () = default;

			virtual void enable (bool state) noexcept { m_enabled = state; }

			[[nodiscard]]
			virtual const char * label () const noexcept { return "Effect"; }

			[[nodiscard]]
			virtual bool providesReflections () const noexcept { return false; }

			[[nodiscard]]
			virtual bool providesIndirectDiffuse () const noexcept { return false; }

			[[nodiscard]]
			bool isEnabled () const noexcept { return m_enabled; }

		private:

			bool m_enabled{true};
	};

	/**
	 * @brief An effect that owns no pass: it writes a piece of fragment code into the one post-processing program that
	 * draws the final screen quad. The code reads and writes the chain colour "ov_Fragment".
	 * @note Each effect object gets a serial at construction, unique in the process and never reused: programs are
	 * keyed on it, so an effect made where a destroyed one lived never meets the destroyed one's program.
	 */
	class DirectPostProcessEffect : public PostProcessEffect
	{
		public:

			/** @brief Takes the next serial (any thread). */
			DirectPostProcessEffect () noexcept;

			/** @brief True when the effect's code fetches the scene colour itself instead of receiving it in "ov_Fragment". */
			[[nodiscard]]
			virtual bool overrideFragmentFetching () const noexcept { return false; }

			/** @brief True when the code needs the fragment's screen coordinates. */
			[[nodiscard]]
			virtual bool requestScreenCoordinates () const noexcept { return false; }

			/** @brief True when the code needs the screen size. */
			[[nodiscard]]
			virtual bool requestScreenSize () const noexcept { return false; }

			/**
			 * @brief Adds the effect's declarations and code to the post-processing fragment stage being generated.
			 * @return false when the code cannot be added (the generation then fails).
			 */
			virtual bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const = 0;

			/** @brief The serial of this effect object: distinct for every effect made in the process, never 0. */
			[[nodiscard]]
			uint64_t effectSerial () const noexcept { return m_serial; }

		private:

			uint64_t m_serial;
	};
}
